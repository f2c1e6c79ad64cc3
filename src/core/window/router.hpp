#pragma once

#include <optional>
#include <string>

namespace quellvar {

// What the router needs of the window's page: its route, a stack of views,
// a refresh, and a navigation that runs later as a task of the event loop.
class Page {
  public:
    virtual ~Page() = default;
    virtual std::string route() const = 0;
    virtual void clear_views() = 0;
    // Builds a fresh view for the route and puts it on top of the stack.
    virtual void add_view(const std::string& route) = 0;
    virtual void remove_top_view() = 0;
    virtual std::optional<std::string> top_view_route() const = 0;
    virtual void update() = 0;
    // Hands a navigation to the event loop; never runs it before returning.
    virtual void post_navigation(const std::string& route) = 0;
};

inline constexpr const char* ONBOARDING_ROUTE = "/onboarding";
inline constexpr const char* DASHBOARD_ROUTE = "/dashboard";

// Whether the settings file in the working directory says the user signed up.
bool user_has_signed_up();

// The first navigation of the program: the dashboard for a signed-up user,
// the sign-up view otherwise.
void start_routing(Page& page);

// Shows the view of the page's route, or redirects when the user may not
// see it. The page is refreshed only when a view was put on the stack.
void route_change(Page& page);

// Leaves the top view and navigates to the one below it, if any.
void view_pop(Page& page);

}  // namespace quellvar
