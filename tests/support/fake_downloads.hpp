/*
 * Builds ZIP archives in memory and publishes them, with a JSON list of versions, through a local
 * HTTP server that a provisioner can be pointed at. A test gets archive bytes from make_zip, hands
 * them to serve, which registers them with a matching checksum header, and names versions through
 * list or list_raw. The options method then returns settings whose addresses lead back to the same
 * server. Listing a version and serving its archive are separate steps that meet only in zip_path,
 * so a version can be listed without an archive behind it.
 */
#pragma once

// A stand-in for the Chrome for Testing download service, serving a version
// list and ChromeDriver archives on 127.0.0.1.

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_http_server.hpp"
#include "webdriver/crc32c.hpp"
#include "webdriver/provisioner.hpp"

namespace quellvar::testing {

// For a link, content is meant to stay empty, because make_zip declares a size for regular files
// only.
struct ZipEntry {
    std::string name;
    std::string content;
    std::string link_target = {};  // non-empty: a symbolic link
};

inline std::string make_zip(const std::vector<ZipEntry>& entries) {
    std::string bytes;
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    // Entries are stored uncompressed, so their content appears byte for byte in the archive.
    archive_write_set_options(a, "zip:compression=store");
    // libarchive hands over finished blocks, and returning n tells it that the whole block was
    // taken. The string must stay in place until the archive is closed.
    archive_write_open(
        a, &bytes, nullptr,
        [](archive*, void* out, const void* data, size_t n) -> la_ssize_t {
            static_cast<std::string*>(out)->append(static_cast<const char*>(data), n);
            return static_cast<la_ssize_t>(n);
        },
        nullptr);
    for (const ZipEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        if (e.link_target.empty()) {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0755);
            // The size has to be set before the header is written, since libarchive accepts only
            // as much data as the header declares.
            archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        } else {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            archive_entry_set_symlink(entry, e.link_target.c_str());
        }
        archive_write_header(a, entry);
        if (!e.content.empty()) archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    // Closing writes the ZIP directory through the callback, so bytes is complete only after this
    // call.
    archive_write_close(a);
    archive_write_free(a);
    return bytes;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A shell script that answers --version like a ChromeDriver of `version`.
inline std::string fake_chromedriver(const std::string& version) {
    return "#!/bin/sh\necho 'ChromeDriver " + version + " (fake)'\n";
}

// The real ChromeDriver of this machine, packed as Chrome for Testing packs it.
inline std::string real_chromedriver_zip() {
    // canonical follows symbolic links and throws when the path does not exist, so a machine
    // without the driver fails here.
    return make_zip({{"chromedriver-linux64/LICENSE.chromedriver", "license"},
                     {"chromedriver-linux64/chromedriver",
                      read_file(std::filesystem::canonical("/usr/bin/chromedriver"))}});
}

inline std::string crc32c_header(const std::string& bytes) {
    const std::uint32_t crc = webdriver::crc32c(bytes.data(), bytes.size());
    // The checksum goes out with its highest byte first: 0x01020304 becomes the bytes 01 02 03 04.
    const unsigned char raw[4] = {
        static_cast<unsigned char>(crc >> 24), static_cast<unsigned char>(crc >> 16),
        static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)};
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Three bytes make 24 bits, read as four groups of six. Bytes 01 02 03 give 0, 16, 8 and 3,
    // which are the letters AQID.
    const unsigned v = (raw[0] << 16) | (raw[1] << 8) | raw[2];
    std::string b64;
    b64 += alphabet[(v >> 18) & 63];
    b64 += alphabet[(v >> 12) & 63];
    b64 += alphabet[(v >> 6) & 63];
    b64 += alphabet[v & 63];
    // The one byte left over fills two letters and two padding signs: 04 gives 1 and 0, so the
    // whole text is AQIDBA==.
    b64 += alphabet[raw[3] >> 2];
    b64 += alphabet[(raw[3] & 3) << 4];
    b64 += "==";
    // Only the crc32c part depends on the bytes; the md5 part is the same for every input.
    return "crc32c=" + b64 + ",md5=AAAAAAAAAAAAAAAAAAAAAA==";
}

class FakeDownloads {
  public:
    // The archive path a version is served under.
    static std::string zip_path(const std::string& version) {
        return "/chrome-for-testing-public/" + version + "/linux64/chromedriver-linux64.zip";
    }

    // Lists `versions`, each pointing at zip_path(version) on this server.
    void list(const std::vector<std::string>& versions) {
        nlohmann::json items = nlohmann::json::array();
        for (const auto& v : versions) items.push_back(entry(v, site.url(zip_path(v))));
        list_raw(items);
    }
    // Takes the items unchecked, so a test can publish entries that entry would not build. Each
    // call registers the list under the same path.
    void list_raw(const nlohmann::json& items) {
        const nlohmann::json doc = {{"timestamp", "2025-01-01T00:00:00.000Z"}, {"versions", items}};
        site.reply("GET", "/versions.json", 200, doc.dump());
    }
    // The win64 download comes before the linux64 one and has another address, so a reader has to
    // choose by platform and not by position.
    static nlohmann::json entry(const std::string& version, const std::string& url) {
        return {{"version", version},
                {"revision", "1"},
                {"downloads",
                 {{"chrome", {{{"platform", "linux64"}, {"url", "https://x.invalid/chrome.zip"}}}},
                  {"chromedriver",
                   {{{"platform", "win64"}, {"url", url + ".win"}},
                    {{"platform", "linux64"}, {"url", url}}}}}}};
    }

    // Serves `zip` for `version` with a correct checksum header.
    void serve(const std::string& version, const std::string& zip) {
        site.reply("GET", zip_path(version), 200, zip, "application/zip",
                   {{"x-goog-hash", crc32c_header(zip)}});
    }

    // download_base is the same prefix that zip_path puts before the version, so the addresses
    // written by list lie beneath it.
    webdriver::ProvisionerOptions options(const std::filesystem::path& cache,
                                          const std::filesystem::path& browser) const {
        webdriver::ProvisionerOptions o;
        o.versions_url = site.url("/versions.json");
        o.download_base = site.url("/chrome-for-testing-public/");
        o.cache_dir = cache;
        o.browser = browser;
        o.lock_timeout = std::chrono::seconds(1);
        return o;
    }

    FakeHttpServer site;
};

}  // namespace quellvar::testing
