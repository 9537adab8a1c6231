// The compile-time check that every HS entry of the driver has exactly the shape of HsTypes.h.
#include <type_traits>

#include "huada/Exports.h"

#define SOFTKEY_SAME_SHAPE(name) \
    static_assert(std::is_same_v<decltype(&::name), softkey::hs::PFN_##name>, #name " differs from its HS shape")
SOFTKEY_SAME_SHAPE(HSConnectDev);
SOFTKEY_SAME_SHAPE(HSDisconnectDev);
SOFTKEY_SAME_SHAPE(HSErase);
SOFTKEY_SAME_SHAPE(HSCreateFile);
SOFTKEY_SAME_SHAPE(HSWriteFile);
SOFTKEY_SAME_SHAPE(HSReadFile);
SOFTKEY_SAME_SHAPE(HSDeleteFile);
SOFTKEY_SAME_SHAPE(HSVerifyUserPin);
SOFTKEY_SAME_SHAPE(HSGetSerial);
SOFTKEY_SAME_SHAPE(HSGetTotalSize);
SOFTKEY_SAME_SHAPE(HSGetFreeSize);
