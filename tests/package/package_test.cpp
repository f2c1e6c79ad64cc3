// The Debian package, built from the install rules as `make package` builds
// it, checked without installing it: its contents and control fields, the
// validators, and the terminal runner unpacked from it walking a short range.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_fmcsa_site.hpp"
#include "fake_http_server.hpp"
#include "temp_dir.hpp"
#include "xlsx_reader.hpp"

namespace quellvar {
namespace {

namespace fs = std::filesystem;

// What run() brings back from one command: its exit code and the text it wrote.
struct Ran {
    // Stays -1 when the command could not be started or was ended by a signal, so comparing with 0
    // also catches those cases.
    int status = -1;
    std::string output;  // standard output and error together
};

// Runs a shell command line built from the test's own paths.
Ran run(const std::string& command) {
    Ran ran;
    // The redirection is added at the end of the line, so in a pipeline or an && list it applies
    // to the last command alone.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return ran;
    std::array<char, 4096> buffer{};
    size_t n;
    // Reads to the end of the output before pclose waits for the command; one that still had much
    // to write could otherwise not finish normally.
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        ran.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    // pclose gives a wait status, not an exit code: a command that exits with 3 yields 0x0300,
    // which WEXITSTATUS turns into 3.
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

// Single quotes keep blanks, $ and the like from the shell. The path must not hold a single quote
// itself, which would end the quoting early.
std::string shell_quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// One package for every test of the program: cpack takes a while.
class PackageTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new testing::TempDir();
        const Ran built = run("cpack --config " + shell_quoted(CPACK_CONFIG) + " -B " +
                              shell_quoted(dir_->path()));
        // Success is judged by whether a .deb turned up, not by cpack's exit code. The file is
        // looked for by extension, so that its exact name is left for a test to check.
        for (const auto& entry : fs::directory_iterator(dir_->path())) {
            if (entry.path().extension() == ".deb") deb_ = entry.path();
        }
        if (deb_.empty()) build_output_ = built.output;
        unpacked_ = dir_->path() / "root";
        // Extraction with -x only writes out the files: nothing is installed and no maintainer
        // script runs.
        if (!deb_.empty()) run("dpkg-deb -x " + shell_quoted(deb_) + " " + shell_quoted(unpacked_));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Without a package every test fails here, before its body uses the empty path, and shows what
    // cpack printed.
    void SetUp() override { ASSERT_FALSE(deb_.empty()) << build_output_; }

    // Static, because GoogleTest makes a new fixture object for each test while these must last
    // for the whole suite.
    static inline testing::TempDir* dir_ = nullptr;
    static inline fs::path deb_;
    static inline fs::path unpacked_;
    static inline std::string build_output_;
};

TEST_F(PackageTest, HoldsTheProgramsAndWhatTheDesktopReads) {
    // The version macro has to be a string literal, since it is joined to its neighbours at
    // compile time.
    EXPECT_EQ(deb_.filename().string(), "quellvar_" QUELLVAR_VERSION "_amd64.deb");
    const Ran listed = run("dpkg-deb -c " + shell_quoted(deb_));
    ASSERT_EQ(listed.status, 0) << listed.output;
    for (const char* path :
         {"./usr/bin/quellvar", "./usr/bin/quellvar-cli",
          "./usr/share/quellvar/assets/watermark.png", "./usr/share/quellvar/assets/icon.ico",
          "./usr/share/applications/com.quellvar.Scraper.desktop",
          "./usr/share/metainfo/com.quellvar.Scraper.metainfo.xml",
          "./usr/share/icons/hicolor/16x16/apps/com.quellvar.Scraper.png",
          "./usr/share/icons/hicolor/48x48/apps/com.quellvar.Scraper.png",
          "./usr/share/icons/hicolor/256x256/apps/com.quellvar.Scraper.png",
          "./usr/share/man/man1/quellvar.1.gz", "./usr/share/man/man1/quellvar-cli.1.gz",
          "./usr/share/doc/quellvar/copyright", "./usr/share/doc/quellvar/changelog.gz"}) {
        // The listing ends each line with the path, so the added newline asks for the whole name:
        // "./usr/bin/quellvar-cli" cannot pass for "./usr/bin/quellvar".
        EXPECT_NE(listed.output.find(std::string(path) + "\n"), std::string::npos) << path;
    }
    // Nothing of the build or the tests goes in.
    for (const char* stray : {"test", "bench", "fuzz", ".a\n", "/include/"})
        EXPECT_EQ(listed.output.find(stray), std::string::npos) << stray;

    const Ran fields =
        run("dpkg-deb -f " + shell_quoted(deb_) + " Package Version Depends Section");
    ASSERT_EQ(fields.status, 0) << fields.output;
    EXPECT_NE(fields.output.find("Package: quellvar\n"), std::string::npos);
    EXPECT_NE(fields.output.find("Version: " QUELLVAR_VERSION "\n"), std::string::npos);
    // The comma after "chromium" and "qml6-module-qtquick" keeps "chromium-driver" and
    // "qml6-module-qtquick-controls" from matching in their place. Names without a comma match as
    // prefixes, so "libqt6core6" also accepts "libqt6core6t64".
    for (const char* needed :
         {"chromium,", "chromium-driver", "qml6-module-qtquick,", "qml6-module-qtquick-controls",
          "qml6-module-qt5compat-graphicaleffects", "libqt6core6", "libcurl4", "libxlsxwriter",
          "libsqlite3-0", "libphonenumber"}) {
        EXPECT_NE(fields.output.find(needed), std::string::npos) << needed << "\n" << fields.output;
    }
    for (const char* build_only : {"-dev", "gtest", "httplib", "python", "xvfb", "clang"})
        EXPECT_EQ(fields.output.find(build_only), std::string::npos) << build_only;
}

TEST_F(PackageTest, PassesTheValidators) {
    // A display limit of 0 makes lintian print every occurrence of a tag instead of cutting off
    // long runs.
    const Ran lintian = run("lintian --tag-display-limit 0 " + shell_quoted(deb_));
    EXPECT_EQ(lintian.status, 0) << lintian.output;
    // Warnings alone leave lintian's default exit code at 0, so the text is searched too. The
    // newline put in front lets a tag on the very first line match as well.
    for (const char* severity : {"\nE: ", "\nW: "})
        EXPECT_EQ(("\n" + lintian.output).find(severity), std::string::npos) << lintian.output;
    const Ran desktop =
        run("desktop-file-validate " +
            shell_quoted(unpacked_ / "usr/share/applications/com.quellvar.Scraper.desktop"));
    EXPECT_EQ(desktop.status, 0) << desktop.output;
    EXPECT_EQ(desktop.output.find("error"), std::string::npos) << desktop.output;
    // With --no-net the result does not depend on whether the addresses in the metadata can be
    // reached.
    const Ran metainfo =
        run("appstreamcli validate --no-net " +
            shell_quoted(unpacked_ / "usr/share/metainfo/com.quellvar.Scraper.metainfo.xml"));
    EXPECT_EQ(metainfo.status, 0) << metainfo.output;
    // The pipeline's exit code is that of head, so the check rests on the text: the option has to
    // appear in the first 40 lines of the rendered page.
    const Ran manual =
        run("man -l " + shell_quoted(unpacked_ / "usr/share/man/man1/quellvar-cli.1.gz") +
            " | head -40");
    EXPECT_NE(manual.output.find("--proxy"), std::string::npos) << manual.output;
}

// A TLS server that hands every request on to the fake site, so that the
// unpacked runner, which knows only the real site's address, walks the fake
// one: Chrome is told that the real name is this server, and to accept its
// certificate.
class TlsFront {
  public:
    // If no certificate can be made, server_ stays empty and ok() returns false. The handler
    // captures this, so the object has to stay where it was built.
    TlsFront(const fs::path& dir, std::string site) : site_(std::move(site)) {
        ok_ = testing::make_self_signed_certificate(dir);
        if (!ok_) return;
        server_.emplace((dir / "cert.pem").string(), (dir / "key.pem").string());
        server_->fallback([this](const httplib::Request& request, httplib::Response& response) {
            // A client for each request, so requests share no connection state. It does not follow
            // redirects by default, which leaves them to the browser.
            httplib::Client client(site_);
            httplib::Headers headers;
            // Only what the site needs from the browser is copied; Host, for one, is filled in by
            // the client for the address it really calls.
            for (const auto& [name, value] : request.headers) {
                if (name == "Content-Type" || name == "Cookie" || name == "Referer")
                    headers.emplace(name, value);
            }
            const auto content_type = request.get_header_value("Content-Type");
            // The target includes the query string, which the path alone would lose. Any method
            // other than POST goes on as GET.
            auto answer = request.method == "POST"
                              ? client.Post(request.target, headers, request.body, content_type)
                              : client.Get(request.target, headers);
            // Empty means that no answer came at all. An error page from the site is an answer and
            // passes through with its own status.
            if (!answer) {
                response.status = 502;
                return;
            }
            response.status = answer->status;
            // Redirects and cookies have to reach the browser for its session to continue. The
            // header map allows repeated names, so several Set-Cookie lines all survive.
            for (const auto& [name, value] : answer->headers) {
                if (name == "Location" || name == "Set-Cookie")
                    response.headers.emplace(name, value);
            }
            response.set_content(answer->body, answer->get_header_value("Content-Type"));
        });
    }
    bool ok() const { return ok_; }
    // Call only after ok() has returned true; before that there is no server to ask.
    int port() const { return server_->port(); }

  private:
    std::string site_;
    bool ok_ = false;
    // Declared last and so destroyed first, while site_, which its handler reads, still exists.
    std::optional<testing::FakeHttpServer> server_;
};

// Requests go from Chrome to the TLS front and on to the fake site; the results are read back from
// the workbook that the runner writes.
TEST_F(PackageTest, TheUnpackedRunnerWalksARangeWithItsOwnAssets) {
    const Ran help = run(shell_quoted(unpacked_ / "usr/bin/quellvar-cli") + " --help");
    EXPECT_EQ(help.status, 0) << help.output;
    EXPECT_NE(help.output.find("usage: quellvar-cli"), std::string::npos);

    testing::FakeFmcsaSite site(testing::make_carriers(5100, 3));
    testing::TempDir work;
    TlsFront front(work.path(), site.safer_url());
    if (!front.ok()) GTEST_SKIP() << "openssl could not make a certificate";
    fs::create_directories(work / "out");
    fs::create_directories(work / "profile");
    // The real site's name is this machine; everything else the runner would
    // reach out to (the open-data portal, the lead server, a driver download)
    // meets a closed proxy port on this machine, so nothing leaves it.
    const std::string safer_host = std::string(QUELLVAR_SAFER_URL).substr(8);
    const std::string command =
        "cd " + shell_quoted(work.path()) +
        " && timeout 300 env HOME=" + shell_quoted(work.path()) +
        " https_proxy=http://127.0.0.1:9 http_proxy=http://127.0.0.1:9 " +
        shell_quoted(unpacked_ / "usr/bin/quellvar-cli") +
        " --start-mc 5100 --count 3 --folder out --file leads"
        " --chrome-arg --no-sandbox --chrome-arg --no-proxy-server"
        " --chrome-arg --ignore-certificate-errors"
        " --chrome-arg --disable-background-networking --chrome-arg --disable-component-update"
        " --chrome-arg --no-first-run --chrome-arg --disable-sync"
        " --chrome-arg '--host-resolver-rules=MAP " +
        safer_host + ":443 127.0.0.1:" + std::to_string(front.port()) + "'" +
        " --chrome-arg --user-data-dir=" + shell_quoted(work / "profile");
    const Ran walked = run(command);
    EXPECT_EQ(walked.status, 0) << walked.output;
    // 5102 is the last of the three numbers from 5100, so this line shows that the walk got to the
    // end of its range.
    EXPECT_NE(walked.output.find("Data Extracted for MC Number 5102"), std::string::npos)
        << walked.output;

    const auto book = testing::read_xlsx(work / "out" / "leads.xlsx");
    std::vector<std::string> mcs;
    // Collects the text in column A from row 5 down, skipping the rows above and cells that hold
    // no text.
    for (int row : book.row_numbers) {
        auto cell = book.cells.find("A" + std::to_string(row));
        if (row >= 5 && cell != book.cells.end() && cell->second.text)
            mcs.push_back(*cell->second.text);
    }
    // Numbers are padded to seven digits, 5100 becoming "MC 0005100". Comparing whole lists also
    // catches a missing, repeated or misplaced row.
    EXPECT_EQ(mcs, (std::vector<std::string>{"MC 0005100", "MC 0005101", "MC 0005102"}));
    // The background picture came from the unpacked assets.
    const Ran media = run("unzip -l " + shell_quoted(work / "out" / "leads.xlsx"));
    // An .xlsx file is a zip archive that keeps its pictures under xl/media/, so the listing is
    // enough to show that one was embedded.
    EXPECT_NE(media.output.find("xl/media/"), std::string::npos) << media.output;
}

}  // namespace
}  // namespace quellvar
