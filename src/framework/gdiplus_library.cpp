#include "framework/gdiplus_library.h"

#include "common/system_library.h"

namespace velora {
namespace gdiplus_api {

#define VELORA_GDIPLUS_DEFINE(name, declared) decltype(&declared) name = nullptr;
VELORA_GDIPLUS_FUNCTIONS(VELORA_GDIPLUS_DEFINE)
#undef VELORA_GDIPLUS_DEFINE

namespace {

bool LoadOnce() {
    // Never freed: GDI+ starts again after its last picture went, and a picture kept until the
    // process ends may still be shutting it down while static objects are destroyed.
    HMODULE module = LoadSystemLibrary(L"gdiplus.dll");
    if (!module)
        return false;
#define VELORA_GDIPLUS_LOOK_UP(name, declared) auto found_##name = SystemFunction<decltype(&declared)>(module, #name);
    VELORA_GDIPLUS_FUNCTIONS(VELORA_GDIPLUS_LOOK_UP)
#undef VELORA_GDIPLUS_LOOK_UP
    // All or nothing: a GDI+ without one of them decodes no picture.
#define VELORA_GDIPLUS_FOUND(name, declared) &&found_##name
    if (!(true VELORA_GDIPLUS_FUNCTIONS(VELORA_GDIPLUS_FOUND)))
        return false;
#undef VELORA_GDIPLUS_FOUND
#define VELORA_GDIPLUS_SET(name, declared) name = found_##name;
    VELORA_GDIPLUS_FUNCTIONS(VELORA_GDIPLUS_SET)
#undef VELORA_GDIPLUS_SET
    return true;
}

// Loaded once, by the first thread that asks. Both start as constants: unlike a static local,
// they need no guard from the run time.
INIT_ONCE loadOnce = INIT_ONCE_STATIC_INIT;
bool loaded = false;

BOOL CALLBACK LoadCallback(PINIT_ONCE, PVOID, PVOID*) {
    loaded = LoadOnce();
    return TRUE;
}

}  // namespace

bool Load() {
    InitOnceExecuteOnce(&loadOnce, LoadCallback, nullptr, nullptr);
    return loaded;
}

}  // namespace gdiplus_api
}  // namespace velora
