// File-system primitives of the installation engine.
#pragma once

namespace velora {

// Writes resource `id` of type `type` of this executable to `path`. A missing resource
// yields an empty file.
bool ExtractResource(unsigned short id, const wchar_t* type, const wchar_t* path);

// Creates every folder named by a prefix of `path` that ends just before a separator:
// first at each "/", then at each "\". Logs and stops at the first failure.
bool CreateParentFolders(const wchar_t* path);

// Deletes everything below `folder` and the folder itself, as far as possible.
void RemoveTree(const wchar_t* folder);

}  // namespace velora
