/*
 * Picks the view from the page's route and the sign-up state, which is read afresh for every start
 * and route change. A route that is unknown or not allowed is answered by posting another one,
 * with the stack left empty and the page not refreshed.
 */
#include "window/router.hpp"

#include "settings/settings.hpp"

namespace quellvar {

bool user_has_signed_up() { return counts_as_true(is_user_onboarded()); }

void start_routing(Page& page) {
    page.post_navigation(user_has_signed_up() ? DASHBOARD_ROUTE : ONBOARDING_ROUTE);
}

void route_change(Page& page) {
    page.clear_views();
    const bool signed_up = user_has_signed_up();
    const std::string route = page.route();
    if (route == ONBOARDING_ROUTE) {
        if (signed_up) return page.post_navigation(DASHBOARD_ROUTE);
        page.add_view(ONBOARDING_ROUTE);
    } else if (route == DASHBOARD_ROUTE) {
        if (!signed_up) return page.post_navigation(ONBOARDING_ROUTE);
        page.add_view(DASHBOARD_ROUTE);
    } else {
        return page.post_navigation(signed_up ? DASHBOARD_ROUTE : ONBOARDING_ROUTE);
    }
    page.update();
}

void view_pop(Page& page) {
    page.remove_top_view();
    // With the last view gone there is nowhere to go, so nothing is posted.
    if (auto top = page.top_view_route()) page.post_navigation(*top);
}

}  // namespace quellvar
