#include "files/run_journal.hpp"

#include <sqlite3.h>

#include <array>
#include <cctype>
#include <ctime>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "shared/json_reader.hpp"

namespace quellvar {

namespace {

constexpr const char* SCHEMA_NAME = "quellvar run journal 1";

// The text each outcome is kept under. Journals on users' disks hold it: a
// name once written never changes, or a later run could not resume them.
const char* outcome_name(NumberEnd outcome) {
    switch (outcome) {
        case NumberEnd::Record:
            return "record";
        case NumberEnd::Skipped:
            return "skipped";
        case NumberEnd::Failed:
            return "failed";
        case NumberEnd::SiteDidNotAnswer:
            return "site did not answer";
        case NumberEnd::Stopped:
            return "stopped";
    }
    return "failed";
}

// "outcome IN ('record', 'skipped')": the outcomes is_final() takes, as the
// journal keeps them.
std::string final_outcomes_sql() {
    std::string list;
    for (const NumberEnd end : {NumberEnd::Record, NumberEnd::Skipped, NumberEnd::Failed,
                                NumberEnd::SiteDidNotAnswer, NumberEnd::Stopped}) {
        if (!is_final(end)) continue;
        if (!list.empty()) list += ", ";
        list += std::string("'") + outcome_name(end) + "'";
    }
    return "outcome IN (" + list + ")";
}

// A query on the MC numbers with a final outcome: `before`, then the
// condition.
std::string with_final(const char* before) {
    static const std::string condition = final_outcomes_sql();
    return before + condition;
}

// One prepared statement, finalised with the object.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) fail();
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int at, const std::string& text) {
        if (sqlite3_bind_text(statement_, at, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT) != SQLITE_OK) {
            fail();
        }
        return *this;
    }
    Statement& bind(int at, std::int64_t number) {
        if (sqlite3_bind_int64(statement_, at, number) != SQLITE_OK) fail();
        return *this;
    }
    Statement& bind_null(int at) {
        if (sqlite3_bind_null(statement_, at) != SQLITE_OK) fail();
        return *this;
    }
    // True while there is a row to read.
    bool step() {
        const int rc = sqlite3_step(statement_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        fail();
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
    std::optional<std::string> text(int column) const {
        if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        return std::string(bytes,
                           static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
    }

  private:
    [[noreturn]] void fail() const { throw_for(db_); }

  public:
    [[noreturn]] static void throw_for(sqlite3* db) {
        const int code = sqlite3_errcode(db) & 0xFF;
        const std::string message = sqlite3_errmsg(db);
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
            throw JournalBusy("another run is using it");
        }
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) throw JournalDamaged(message);
        throw JournalError(message);
    }

  private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

std::string now_iso() {
    return platform::clock_text(std::time(nullptr), "%Y-%m-%dT%H:%M:%SZ", platform::Zone::Utc);
}

// What SQLite names the files it keeps beside a database: the rollback
// journal (ours), and the two of a database in WAL mode.
constexpr std::array<const char*, 3> SIDE_FILE_SUFFIXES = {"-journal", "-wal", "-shm"};

std::filesystem::path beside(const std::filesystem::path& path, const char* suffix) {
    std::filesystem::path file = path;
    file += suffix;
    return file;
}

std::filesystem::path rollback_file(const std::filesystem::path& path) {
    return beside(path, SIDE_FILE_SUFFIXES[0]);
}

}  // namespace

std::filesystem::path RunJournal::path_for(const std::filesystem::path& workbook) {
    std::filesystem::path journal = workbook;
    journal += ".journal";
    return journal;
}

namespace {

// "file:" followed by the path (in UTF-8, with forward slashes) with every
// byte outside a few safe ones percent-encoded, so that no byte of it reads
// as a URI parameter.
std::string file_uri(const std::filesystem::path& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : path.generic_u8string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 0xF];
        }
    }
    return uri;
}

// A database file opened read-only as an immutable file: no lock taken, no
// file made beside it, so a run that holds it is never held up.
struct ImmutableDatabase {
    explicit ImmutableDatabase(const std::filesystem::path& path) {
        const std::string uri = file_uri(path) + "?immutable=1";
        ok = sqlite3_open_v2(uri.c_str(), &db,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW,
                             nullptr) == SQLITE_OK;
    }
    ~ImmutableDatabase() { sqlite3_close_v2(db); }
    ImmutableDatabase(const ImmutableDatabase&) = delete;
    ImmutableDatabase& operator=(const ImmutableDatabase&) = delete;

    sqlite3* db = nullptr;
    bool ok = false;
};

// A database that someone else keeps at the journal's place is told apart
// before anything is written to it: opened read-only, as an immutable file
// (no lock taken, no file made beside it). True when it is a database that
// reads well and holds something other than a journal of ours. One that
// cannot be read this way is left to the usual checks.
bool holds_something_else(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) == 0 || ec) return false;
    const ImmutableDatabase opened(path);
    sqlite3* db = opened.db;
    if (!opened.ok) return false;
    try {
        Statement tables(db, "SELECT count(*) FROM sqlite_master");
        if (!tables.step() || tables.integer(0) == 0) return false;
        Statement meta(db,
                       "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'meta'");
        if (!meta.step()) return false;
        if (meta.integer(0) == 0) return true;
        Statement schema(db, "SELECT value FROM meta WHERE key = 'schema'");
        return !schema.step() || schema.text(0) != SCHEMA_NAME;
    } catch (const JournalError&) {
        return false;
    }
}

}  // namespace

std::optional<RunJournal::Glance> RunJournal::glance(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) {
        return std::nullopt;
    }
    const ImmutableDatabase opened(path);
    sqlite3* db = opened.db;
    if (!opened.ok) return std::nullopt;
    try {
        Statement schema(db, "SELECT value FROM meta WHERE key = 'schema'");
        if (!schema.step() || schema.text(0) != SCHEMA_NAME) return std::nullopt;
        std::map<std::string, std::string> meta;
        Statement read(db, "SELECT key, value FROM meta");
        while (read.step()) meta[*read.text(0)] = read.text(1).value_or("");
        Glance glance;
        glance.run = RunIdentity{std::stoull(meta.at("start_mc")), std::stoull(meta.at("count")),
                                 meta.at("folder"), meta.at("filename")};
        Statement numbers(db, with_final("SELECT mc FROM numbers WHERE ").c_str());
        while (numbers.step()) {
            const auto mc = static_cast<std::uint64_t>(numbers.integer(0));
            if (mc - glance.run.start_mc < glance.run.count) ++glance.walked;
        }
        return glance;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

RunJournal::RunJournal(const std::filesystem::path& path) : path_(path) {
    // A link at the journal's place is in the way: never followed.
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) throw JournalError("a link is in its place");
    if (holds_something_else(path)) throw JournalDamaged("it holds something else");
    const int rc =
        sqlite3_open_v2(reinterpret_cast<const char*>(path.u8string().c_str()), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
    try {
        if (rc != SQLITE_OK) {
            if (!db_) throw JournalError("out of memory");
            Statement::throw_for(db_);
        }
        // A file that refuses writes is opened for reading alone; the run
        // would find out at its first MC number.
        if (sqlite3_db_readonly(db_, "main") == 1) throw JournalError("it is read-only");
        sqlite3_extended_result_codes(db_, 0);
        execute("PRAGMA locking_mode=EXCLUSIVE");
        execute("PRAGMA journal_mode=DELETE");
        execute("PRAGMA synchronous=FULL");
        // A write takes the lock that this connection then keeps.
        execute("BEGIN EXCLUSIVE");
        execute("COMMIT");
        {
            Statement check(db_, "PRAGMA quick_check");
            if (!check.step() || check.text(0) != "ok") {
                throw JournalDamaged("the database is damaged");
            }
        }
        Statement tables(db_, "SELECT count(*) FROM sqlite_master");
        if (!tables.step()) throw JournalDamaged("its table list cannot be read");
        if (tables.integer(0) == 0) {
            execute(
                "BEGIN;"
                "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                "CREATE TABLE numbers(mc INTEGER PRIMARY KEY, outcome TEXT NOT NULL, "
                "record TEXT);"
                "COMMIT;");
            Statement schema(db_, "INSERT INTO meta VALUES('schema', ?)");
            schema.bind(1, std::string(SCHEMA_NAME)).step();
        } else {
            std::optional<std::string> schema;
            try {
                Statement read(db_, "SELECT value FROM meta WHERE key = 'schema'");
                if (read.step()) schema = read.text(0);
            } catch (const JournalBusy&) {
                throw;
            } catch (const JournalError&) {
            }
            if (schema != SCHEMA_NAME) throw JournalDamaged("it holds something else");
        }
    } catch (...) {
        close();
        throw;
    }
}

RunJournal::~RunJournal() { close(); }

void RunJournal::close() noexcept {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

void RunJournal::execute(const char* sql) {
    if (!db_) throw JournalError("the journal is closed");
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        sqlite3_free(message);
        if (sqlite3_get_autocommit(db_) == 0)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        Statement::throw_for(db_);
    }
}

std::optional<RunIdentity> RunJournal::identity() const {
    std::map<std::string, std::string> meta;
    Statement read(db_, "SELECT key, value FROM meta");
    while (read.step()) meta[*read.text(0)] = read.text(1).value_or("");
    for (const char* key : {"start_mc", "count", "folder", "filename"}) {
        if (!meta.count(key)) return std::nullopt;
    }
    try {
        return RunIdentity{std::stoull(meta["start_mc"]), std::stoull(meta["count"]),
                           meta["folder"], meta["filename"]};
    } catch (const std::exception&) {
        throw JournalDamaged("its run inputs are unreadable");
    }
}

void RunJournal::begin(const RunIdentity& run, const std::string& program_version) {
    execute("BEGIN");
    try {
        execute("DELETE FROM numbers; DELETE FROM meta WHERE key <> 'schema'");
        const std::pair<const char*, std::string> values[] = {
            {"start_mc", std::to_string(run.start_mc)},
            {"count", std::to_string(run.count)},
            {"folder", run.folder_path},
            {"filename", run.filename},
            {"version", program_version},
            {"started", now_iso()},
            {"reported", "0"},
        };
        for (const auto& [key, value] : values) {
            Statement one(db_, "INSERT INTO meta VALUES(?, ?)");
            one.bind(1, std::string(key)).bind(2, value).step();
        }
    } catch (...) {
        // A rollback that fails leaves the transaction open: the connection
        // is closed, so that nothing half-written is ever committed.
        if (sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) close();
        throw;
    }
    execute("COMMIT");
}

void RunJournal::store(std::uint64_t mc, NumberEnd outcome, const CarrierRecord* record) {
    Statement insert(db_, "INSERT OR REPLACE INTO numbers(mc, outcome, record) VALUES(?, ?, ?)");
    insert.bind(1, static_cast<std::int64_t>(mc)).bind(2, std::string(outcome_name(outcome)));
    if (record) {
        nlohmann::json values = nlohmann::json::array();
        for (const auto& value : record->values) {
            values.push_back(value ? nlohmann::json(*value) : nlohmann::json());
        }
        insert.bind(3, values.dump());
    } else {
        insert.bind_null(3);
    }
    insert.step();
}

std::size_t RunJournal::final_count() const {
    Statement count(db_, with_final("SELECT count(*) FROM numbers WHERE ").c_str());
    if (!count.step()) throw JournalDamaged("its outcomes cannot be counted");
    return static_cast<std::size_t>(count.integer(0));
}

std::set<std::uint64_t> RunJournal::final_numbers(std::uint64_t start_mc,
                                                  std::uint64_t count) const {
    std::set<std::uint64_t> numbers;
    Statement read(db_, with_final("SELECT mc FROM numbers WHERE ").c_str());
    while (read.step()) {
        const auto mc = static_cast<std::uint64_t>(read.integer(0));
        if (mc - start_mc < count) numbers.insert(mc);
    }
    return numbers;
}

bool RunJournal::has_final(std::uint64_t mc) const {
    Statement find(db_, with_final("SELECT 1 FROM numbers WHERE mc = ? AND ").c_str());
    find.bind(1, static_cast<std::int64_t>(mc));
    return find.step();
}

std::map<std::uint64_t, CarrierRecord> RunJournal::records() const {
    std::map<std::uint64_t, CarrierRecord> out;
    const std::string sql = std::string("SELECT mc, record FROM numbers WHERE outcome = '") +
                            outcome_name(NumberEnd::Record) + "'";
    Statement read(db_, sql.c_str());
    while (read.step()) {
        const auto text = read.text(1);
        const nlohmann::json values = text ? parse_json(*text, false) : nlohmann::json();
        if (!values.is_array() || values.size() != CARRIER_FIELD_COUNT) {
            throw JournalDamaged("a record in it is unreadable");
        }
        CarrierRecord record;
        for (std::size_t i = 0; i < CARRIER_FIELD_COUNT; ++i) {
            if (values[i].is_string()) record.values[i] = values[i].get<std::string>();
        }
        out.emplace(static_cast<std::uint64_t>(read.integer(0)), std::move(record));
    }
    return out;
}

std::size_t RunJournal::reported() const {
    Statement read(db_, "SELECT value FROM meta WHERE key = 'reported'");
    if (!read.step()) return 0;
    try {
        return static_cast<std::size_t>(std::stoull(read.text(0).value_or("0")));
    } catch (const std::exception&) {
        return 0;
    }
}

void RunJournal::set_reported(std::size_t count) {
    Statement write(db_, "INSERT OR REPLACE INTO meta VALUES('reported', ?)");
    write.bind(1, std::to_string(count)).step();
}

bool RunJournal::keeps_csv() const {
    Statement read(db_, "SELECT value FROM meta WHERE key = 'csv'");
    return read.step() && read.text(0) == "1";
}

void RunJournal::set_keeps_csv() {
    Statement write(db_, "INSERT OR REPLACE INTO meta VALUES('csv', '1')");
    write.step();
}

void RunJournal::remove() {
    close();
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    std::filesystem::remove(rollback_file(path_), ec);
}

void RunJournal::move(const std::filesystem::path& from, const std::filesystem::path& target) {
    platform::rename_no_replace(from, target);
    // The files that SQLite keeps beside a database go with it: ours, and
    // those of another program's database in WAL mode.
    for (const char* suffix : SIDE_FILE_SUFFIXES) {
        const std::filesystem::path side = beside(from, suffix);
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(side, ec)))
            platform::rename_no_replace(side, beside(target, suffix));
    }
}

std::vector<std::filesystem::path> RunJournal::side_files(const std::filesystem::path& journal) {
    std::vector<std::filesystem::path> files;
    for (const char* suffix : SIDE_FILE_SUFFIXES) files.push_back(beside(journal, suffix));
    return files;
}

}  // namespace quellvar
