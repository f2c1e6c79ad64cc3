/*
 * Drives start_routing, route_change and view_pop against a fake page that holds its route, view
 * stack and pending navigations in plain members. A navigation asked for through post_navigation
 * waits in a queue until run_event_loop sets the route and calls route_change, so a test can look
 * at the page between a request and its effect. Each test works in its own temporary directory,
 * where the presence of the settings file decides between the sign-up view and the dashboard.
 */
#include "window/router.hpp"

#include <deque>
#include <vector>

#include <gtest/gtest.h>

#include "settings/settings.hpp"
#include "temp_dir.hpp"

namespace quellvar {
namespace {

// A page whose event loop the test turns by hand, recording what happened.
class FakePage : public Page {
  public:
    std::string current_route = "/";
    std::vector<std::string> views;
    std::deque<std::string> queued;  // navigations handed to the event loop
    // Unlike views, this is not emptied by clear_views, so a view that was built and then replaced
    // still shows here.
    std::vector<std::string> built;  // every view built, in order
    int updates = 0;
    int route_changes = 0;

    std::string route() const override { return current_route; }
    void clear_views() override { views.clear(); }
    void add_view(const std::string& route) override {
        views.push_back(route);
        built.push_back(route);
    }
    void remove_top_view() override {
        // pop_back on an empty vector is undefined, so removing from an empty stack does nothing.
        if (!views.empty()) views.pop_back();
    }
    std::optional<std::string> top_view_route() const override {
        if (views.empty()) return std::nullopt;
        return views.back();
    }
    void update() override { ++updates; }
    void post_navigation(const std::string& route) override { queued.push_back(route); }

    // Runs queued navigations the way the event loop would, one task at a time.
    void run_event_loop() {
        // Ten turns at most: two routes that redirect to each other would otherwise keep the queue
        // filled for ever. The assertion after the loop then reports what is left.
        for (int guard = 0; !queued.empty() && guard < 10; ++guard) {
            // The route is copied out and its entry popped before the handler runs, because the
            // handler may push the next navigation onto this same queue.
            current_route = queued.front();
            queued.pop_front();
            ++route_changes;
            route_change(*this);
        }
        ASSERT_TRUE(queued.empty()) << "navigation loop";
    }
};

class RouterTest : public ::testing::Test {
  protected:
    testing::TempDir dir;
    // Declared after dir because it is built from dir's path; members are destroyed in reverse
    // order, so it also goes before the directory does.
    testing::ScopedWorkingDir cwd{dir.path()};
    FakePage page;

    void sign_up() { dir.write(CONFIG_FILE, R"({"onboarded": true, "email": "a@b.c"})"); }
};

TEST_F(RouterTest, FirstStartOpensTheSignUpViewAndNothingRunsInsideTheHandler) {
    start_routing(page);
    EXPECT_EQ(page.queued, std::deque<std::string>{"/onboarding"});
    EXPECT_TRUE(page.built.empty());
    page.run_event_loop();
    EXPECT_EQ(page.views, std::vector<std::string>{"/onboarding"});
    EXPECT_EQ(page.updates, 1);
}

TEST_F(RouterTest, SignedUpUserGoesStraightToTheDashboard) {
    sign_up();
    start_routing(page);
    page.run_event_loop();
    EXPECT_EQ(page.built, std::vector<std::string>{"/dashboard"});
    // A single change shows that the dashboard was queued directly, not reached by a redirect from
    // "/".
    EXPECT_EQ(page.route_changes, 1);
}

struct RouteCase {
    std::string route;
    bool signed_up;
    std::string shown;
    int route_changes;  // including the first
};

TEST_F(RouterTest, RouteTableAndRedirects) {
    const std::vector<RouteCase> cases = {
        {"/onboarding", false, "/onboarding", 1},
        {"/onboarding", true, "/dashboard", 2},
        {"/dashboard", true, "/dashboard", 1},
        {"/dashboard", false, "/onboarding", 2},
        {"/", false, "/onboarding", 2},
        {"/", true, "/dashboard", 2},
        {"/dashboard/", true, "/dashboard", 2},
        {"/Dashboard", true, "/dashboard", 2},
        {"/onboarding?x=1", false, "/onboarding", 2},
        {"/ONBOARDING", true, "/dashboard", 2},
        {"", false, "/onboarding", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route + (c.signed_up ? " signed up" : " not signed up"));
        // The rows share one working directory, so a file left by a signed-up row would sign up
        // the next one. Removing a file that is not there is no error.
        std::filesystem::remove(CONFIG_FILE);
        if (c.signed_up) sign_up();
        FakePage p;
        p.current_route = c.route;
        // Called directly, not through the queue, so that the page can be checked before a
        // redirect is carried out.
        route_change(p);
        // A redirect leaves the stack empty and unrefreshed.
        EXPECT_EQ(p.updates, c.route_changes == 1 ? 1 : 0);
        if (c.route_changes > 1) {
            EXPECT_TRUE(p.views.empty());
        }
        // Counts the direct call above, which run_event_loop did not see. For "/" without a
        // sign-up, this 1 and the queued "/onboarding" make the 2 in the table.
        p.route_changes = 1;
        p.run_event_loop();
        EXPECT_EQ(p.views, std::vector<std::string>{c.shown});
        EXPECT_EQ(p.built, std::vector<std::string>{c.shown}) << "one build only";
        EXPECT_EQ(p.route_changes, c.route_changes);
        EXPECT_EQ(p.updates, 1);
    }
}

TEST_F(RouterTest, SettingsAreReadAtEveryRouteChange) {
    sign_up();
    start_routing(page);
    page.run_event_loop();
    std::filesystem::remove(CONFIG_FILE);
    EXPECT_EQ(page.views, std::vector<std::string>{"/dashboard"}) << "nothing changes by itself";
    // The same route as before, so only the missing settings file can account for the different
    // view.
    page.post_navigation("/dashboard");
    page.run_event_loop();
    EXPECT_EQ(page.views, std::vector<std::string>{"/onboarding"});
    EXPECT_EQ(page.built, (std::vector<std::string>{"/dashboard", "/onboarding"}));
}

TEST_F(RouterTest, ViewPopOnTheOnlyViewNavigatesNowhere) {
    start_routing(page);
    page.run_event_loop();
    view_pop(page);
    EXPECT_TRUE(page.views.empty());
    EXPECT_TRUE(page.queued.empty());
}

TEST_F(RouterTest, ViewPopNavigatesToTheViewBelow) {
    // Bottom view first. Popping "/dashboard" leaves "/onboarding" on top, and that route is
    // queued; with no settings file it is then shown without a redirect.
    page.views = {"/onboarding", "/dashboard"};
    view_pop(page);
    EXPECT_EQ(page.queued, std::deque<std::string>{"/onboarding"});
    page.run_event_loop();
    EXPECT_EQ(page.views, std::vector<std::string>{"/onboarding"});
}

}  // namespace
}  // namespace quellvar
