/*
 * Matches a rights mask against the logins held by one application handle; one matching login is
 * enough.
 */
#include "driver/Rights.h"

#include "store/Store.h"

namespace softkey::driver {

bool Allowed(std::uint32_t rights, const AppObj& app) {
    // Compared whole, since 0xFF also contains both login bits; 0 falls through to false.
    if (rights == store::kRightsAnyone) return true;
    if ((rights & store::kRightsUser) && app.userLoggedIn) return true;
    if ((rights & store::kRightsAdmin) && app.adminLoggedIn) return true;
    return false;
}

}  // namespace softkey::driver
