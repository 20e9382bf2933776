// The sales channel carried in the installer's own file name (setup+1234.exe), stored
// encoded by the product's library as "config\subSalesID.txt".
#pragma once

namespace velora {

// True when it got as far as writing the channel file.
bool WriteSalesChannelFile(const wchar_t* folder);

}  // namespace velora
