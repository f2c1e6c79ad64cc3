import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quellvar

ApplicationWindow {
    id: window
    title: "Quellvar - Live FMCSA Scraper"
    width: 1200
    height: 800
    minimumWidth: 900
    minimumHeight: 650
    visible: true

    // Follows the system's light or dark setting, seeded by the accents:
    // the window's background (behind the sign-up card, and wherever no
    // view draws its own) is a tone of the seed's neutral palette.
    ThemePalette { id: windowPalette; dark: Theme.systemDark }
    Material.theme: Theme.systemDark ? Material.Dark : Material.Light
    Material.accent: windowPalette.accent
    Material.primary: windowPalette.accent
    Material.background: windowPalette.themeBackground

    // Shows the top view as it stood at the page's last refresh, built anew.
    Loader {
        id: viewLoader
        objectName: "viewLoader"
        anchors.fill: parent
    }

    Component { id: onboardingView; OnboardingView {} }
    Component { id: dashboardView; DashboardView {} }

    Connections {
        target: AppPage
        function onRefreshed() {
            viewLoader.sourceComponent = undefined
            if (AppPage.shownRoute === "/onboarding")
                viewLoader.sourceComponent = onboardingView
            else if (AppPage.shownRoute === "/dashboard")
                viewLoader.sourceComponent = dashboardView
        }
    }

    Shortcut {
        sequences: [StandardKey.Back]
        onActivated: AppPage.viewPop()
    }

    Component.onCompleted: AppPage.start()
}
