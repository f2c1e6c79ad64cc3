// Times the workbook writer beside Python's XlsxWriter writing the same rows
// with the same formats: 10,000 records, 100,000 records, and the writes of a
// run that gathers 5,000 records (one after every 20th and one at the end).
// Every case runs in a child process of its own, so that its peak memory can
// be told apart.
//
// Usage: workbook_bench [--quick] [--repeat N]   (best of N runs per figure)
//        workbook_bench --child WRITER CASE ROWS_FILE OUTPUT_DIR   (internal)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xlsxwriter.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "files/workbook_writer.hpp"
#include "service_addresses.hpp"
#include "settings/app_paths.hpp"
#include "site/carrier_record.hpp"

namespace fs = std::filesystem;
using quellvar::CarrierRecord;

namespace {

// Generates reproducible rows, has several writers turn them into workbooks, and prints a table of
// their times and memory use. The same program plays two parts. As driver it writes the rows to a
// temporary file, then starts one child at a time with run_case and keeps the figures per writer.
// As child it loads the rows, measures the writes alone and reports them as one line on stdout,
// which run_case parses. The Python script is started through the same function, so it has to
// answer with that same line.
constexpr const char* PYTHON = "/usr/bin/python3";  // Debian's, which sees python3-xlsxwriter

// --- Realistic rows ----------------------------------------------------------

class Rows {
  public:
    explicit Rows(std::uint32_t seed) : random_(seed) {}

    CarrierRecord carrier(int mc) {
        static const char* first[] = {"John",   "Maria", "Luis",    "James",    "Ahmed", "Linda",
                                      "Robert", "Ana",   "Michael", "Svetlana", "David", "Grace"};
        static const char* last[] = {"Smith",    "Garcia", "Johnson", "Nguyen",   "Patel", "Brown",
                                     "Martinez", "Okafor", "Miller",  "Kowalski", "Davis"};
        static const char* words[] = {"Express", "Freight",  "Logistics", "Transport", "Trucking",
                                      "Hauling", "Carriers", "Lines",     "Cargo",     "Movers"};
        static const char* forms[] = {"LLC", "INC", "CORP", "LTD", "", "L.L.C."};
        static const char* streets[] = {"MAIN ST",     "INDUSTRIAL BLVD", "OAK AVE", "HIGHWAY 59",
                                        "COMMERCE DR", "W 5TH ST",        "RIVER RD"};
        static const char* cities[][2] = {{"DALLAS", "TX"},  {"LAREDO", "TX"},  {"ATLANTA", "GA"},
                                          {"FONTANA", "CA"}, {"CHICAGO", "IL"}, {"MIAMI", "FL"},
                                          {"NEWARK", "NJ"},  {"PHOENIX", "AZ"}, {"COLUMBUS", "OH"},
                                          {"MEMPHIS", "TN"}};
        static const char* cargo[] = {
            "General Freight",          "Household Goods",    "Metal: sheets, coils, rolls",
            "Motor Vehicles",           "Building Materials", "Fresh Produce",
            "Refrigerated Food",        "Beverages",          "Paper Products",
            "Machinery, Large Objects", "Intermodal Cont."};
        static const char* operations[] = {"Interstate", "Intrastate Only (HM)",
                                           "Intrastate Only (Non-HM)"};
        // The size is taken with sizeof, so the argument has to be a true array; a pointer would
        // give a wrong count.
        auto pick = [&](const auto& list) { return list[next() % (sizeof list / sizeof list[0])]; };
        auto digits = [&](int count) {
            std::string s;
            for (int i = 0; i < count; ++i) s += static_cast<char>('0' + next() % 10);
            return s;
        };

        CarrierRecord r;
        // The number is padded to seven digits, so 42 would become "MC 0000042".
        char mc_text[32];
        std::snprintf(mc_text, sizeof mc_text, "MC %07d", mc);
        r["MC Number"] = mc_text;
        // Eight draws in ten give ACTIVE; the rest are split by a second draw, which is made only
        // in that case.
        r["USDOT Status"] =
            next() % 10 < 8 ? "ACTIVE" : (next() % 2 ? "INACTIVE" : "OUT-OF-SERVICE");
        // Days stop at 28, so the date exists in whichever month is drawn; years run from 2018 to
        // 2024.
        r["MCS-150 Form Date"] = two(1 + next() % 12) + "/" + two(1 + next() % 28) + "/" +
                                 std::to_string(2018 + next() % 7);
        // The city and its state are drawn as a pair, so the State field and the Address below
        // agree.
        const auto& city = cities[next() % (sizeof cities / sizeof cities[0])];
        // About one record in thirty leaves State unset rather than empty, which gives the writers
        // an absent value to handle.
        if (next() % 30 != 0) r["State"] = city[1];
        r["Operating Authority Status"] = next() % 5 ? "AUTHORIZED FOR Property" : "NOT AUTHORIZED";
        r["Entity Type"] = next() % 6 ? "CARRIER" : "CARRIER/BROKER";
        std::string name = std::string(pick(last)) + " " + pick(words);
        // One of the forms is empty; the test keeps such a name from ending in a space.
        if (std::string form = pick(forms); !form.empty()) name += " " + form;
        r["Legal Name"] = name;
        // One record in five has no contact, and then both name fields are set to empty strings.
        // Otherwise the same given name is used in both.
        if (next() % 5) {
            std::string given = pick(first);
            r["Carrier Full Name"] = given + " " + pick(last);
            r["Carrier Name"] = given;
        } else {
            r["Carrier Full Name"] = "";
            r["Carrier Name"] = "";
        }
        r["Telephone"] = "(" + digits(3) + ") " + digits(3) + "-" + digits(4);
        std::string mail;
        for (char c : name.substr(0, name.find(' '))) mail += static_cast<char>(std::tolower(c));
        r["Email"] = next() % 8 ? mail + digits(2) + "@" + (next() % 2 ? "gmail.com" : "yahoo.com")
                                : std::string();
        r["Address"] = std::to_string(100 + next() % 9900) + " " + pick(streets) + "  " + city[0] +
                       ", " + city[1] + "  " + digits(5);
        r["U.S DOT"] = std::to_string(1000000 + next() % 3000000);
        r["Vehicle Miles Traveled"] = with_commas(next() % 2000000);
        r["VMT Year"] = std::to_string(2019 + next() % 5);
        // Kept in a variable because three fields depend on it: with 12 trucks, Power Units is 12,
        // Drivers lies between 12 and 16, and Cargo Info names 12 tractors.
        const int trucks = 1 + static_cast<int>(next() % 40);
        r["Power Units"] = std::to_string(trucks);
        r["DUNS Number"] = next() % 3 ? "--" : digits(9);
        r["Drivers"] = std::to_string(trucks + next() % 5);
        r["Carrier Operation"] = pick(operations);
        for (const char* field : {"Passenger", "HM", "HHG", "New Entrant"}) {
            r[field] = next() % 9 ? "No" : "Yes";
        }
        r["Operation Classification"] = next() % 7 ? "Authorized For Hire" : "Private(Property)";
        std::string kinds;
        // One to four kinds are joined. They are drawn independently, so a kind can occur twice in
        // one list.
        for (int i = 0, n = 1 + static_cast<int>(next() % 4); i < n; ++i) {
            if (i) kinds += ", ";
            kinds += pick(cargo);
        }
        r["Cargo Classifications"] = kinds;
        r["Cargo Info"] = std::to_string(next() % 5) + " Straight Trucks, " +
                          std::to_string(trucks) + " Truck Tractors";
        return r;
    }

  private:
    std::uint32_t next() { return static_cast<std::uint32_t>(random_()); }
    static std::string two(unsigned n) { return (n < 10 ? "0" : "") + std::to_string(n); }
    static std::string with_commas(unsigned n) {
        std::string s = std::to_string(n);
        // Works from the right, so an insertion does not shift the positions still to come. For
        // 1234567 the first comma goes in at 4, giving 1234,567, and the next at 1, giving
        // 1,234,567. Numbers of three digits or fewer never enter the loop.
        for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(i, ",");
        return s;
    }
    std::mt19937 random_;
};

// Rows travel to the children as one line each: fields separated by tabs,
// with \t, \n and \\ escaped; an absent value is written as an empty one.
std::string escape(const std::string& value) {
    // The backslash itself has to be escaped too; otherwise a value holding a backslash followed
    // by the letter t would come back as a tab.
    std::string out;
    for (char c : value) {
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

std::string unescape(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Both characters of a pair are consumed together, so an escaped backslash followed by the
        // letter t stays a backslash and a t. A lone backslash at the end of the field is kept as
        // it is.
        if (field[i] == '\\' && i + 1 < field.size()) {
            char c = field[++i];
            out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Writes one address line and then count records. read_rows_file skips that first line and relies
// on the field order and separators used here.
void write_rows_file(const fs::path& path, int count) {
    std::ofstream out(path, std::ios::binary);
    out << quellvar::addresses::SOCIAL_URL << '\n';
    // The fixed seed keeps the rows the same from one run to the next, so figures from different
    // runs can be compared.
    Rows rows(20240305);
    for (int i = 0; i < count; ++i) {
        // Steps of three keep the numbers distinct and within seven digits: the 100,000th record
        // gets 1299997.
        const CarrierRecord r = rows.carrier(1000000 + i * 3);
        for (std::size_t c = 0; c < r.values.size(); ++c) {
            if (c) out << '\t';
            if (r.values[c]) out << escape(*r.values[c]);
        }
        out << '\n';
    }
}

// Returns the first count records, or fewer if the file ends sooner. A smaller case therefore
// reads the beginning of the file made for the largest one.
std::vector<CarrierRecord> read_rows_file(const fs::path& path, std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::getline(in, line);  // the banner's address
    std::vector<CarrierRecord> rows;
    rows.reserve(count);
    while (rows.size() < count && std::getline(in, line)) {
        CarrierRecord r;
        std::size_t start = 0;
        for (std::size_t c = 0; c < r.values.size(); ++c) {
            // The last field has no tab after it, so it runs to the end of the line. A line with
            // too few fields would leave start beyond the end, and substr would then throw
            // std::out_of_range.
            std::size_t end = line.find('\t', start);
            if (end == std::string::npos) end = line.size();
            std::string value = unescape(std::string_view(line).substr(start, end - start));
            // The file writes absent and empty alike. An empty field at index 3 is left unset,
            // while an empty one elsewhere becomes a present, empty string.
            if (!value.empty() || c != 3) r.values[c] = std::move(value);  // "State" may be absent
            start = end + 1;
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

// --- The writers under test --------------------------------------------------

// libxlsxwriter alone, the same layout without the atomic save and the
// read-back check: the floor the writer stands on.
void write_plain(const std::vector<CarrierRecord>& rows, const fs::path& path,
                 const fs::path& watermark) {
    lxw_workbook_options options{};
    // In this mode libxlsxwriter holds only the current row in memory, so cells must be written in
    // rising row order. The banner, the header and the records below follow that order.
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "FMCSA Carriers");
    lxw_format* banner = workbook_add_format(book);
    format_set_bold(banner);
    format_set_font_color(banner, 0xFFFFFF);
    format_set_bg_color(banner, 0x111322);
    format_set_align(banner, LXW_ALIGN_CENTER);
    format_set_align(banner, LXW_ALIGN_VERTICAL_CENTER);
    format_set_font_size(banner, 12);
    format_set_text_wrap(banner);
    lxw_format* header = workbook_add_format(book);
    format_set_bold(header);
    format_set_font_color(header, 0xFFFFFF);
    format_set_bg_color(header, 0x0090A0);
    format_set_align(header, LXW_ALIGN_CENTER);
    format_set_align(header, LXW_ALIGN_VERTICAL_CENTER);
    format_set_border(header, LXW_BORDER_THIN);
    if (fs::exists(watermark)) worksheet_set_background(sheet, watermark.c_str());
    worksheet_merge_range(sheet, 0, 0, 1, 9, quellvar::banner_text().c_str(), banner);
    // With no records the sheet holds the banner alone, without header or column widths.
    if (!rows.empty()) {
        for (std::size_t c = 0; c < quellvar::CARRIER_FIELD_NAMES.size(); ++c) {
            worksheet_write_string(sheet, 3, static_cast<lxw_col_t>(c),
                                   std::string(quellvar::CARRIER_FIELD_NAMES[c]).c_str(), header);
        }
        // Records start at zero-based row 4, directly below the header in row 3; row 2 stays blank
        // under the banner. Absent and empty values both leave the cell unwritten.
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (std::size_t c = 0; c < rows[r].values.size(); ++c) {
                const auto& v = rows[r].values[c];
                if (v && !v->empty()) {
                    worksheet_write_string(sheet, static_cast<lxw_row_t>(4 + r),
                                           static_cast<lxw_col_t>(c), v->c_str(), nullptr);
                }
            }
        }
        // These ranges are zero-based and tied to the order of the fields, so reordering the
        // fields means moving the widths as well.
        worksheet_set_column(sheet, 0, 5, 18, nullptr);
        worksheet_set_column(sheet, 6, 6, 35, nullptr);
        worksheet_set_column(sheet, 7, 8, 20, nullptr);
        worksheet_set_column(sheet, 9, 10, 25, nullptr);
        worksheet_set_column(sheet, 11, 11, 50, nullptr);
        worksheet_set_column(sheet, 12, 25, 20, nullptr);
    }
    // Closing assembles the file and frees the workbook with its sheets and formats, so none of
    // these pointers may be used afterwards.
    if (workbook_close(book) != LXW_NO_ERROR) throw std::runtime_error("plain write failed");
}

// On Linux ru_maxrss is in kilobytes and is a high-water mark: it never falls when memory is
// released. That is why it has to be read before the first write to capture the share of the rows.
long peak_rss_kb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Joins whole seconds and microseconds: 2 s and 500000 µs become 2.5.
    auto seconds = [](timeval t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// "10000" or "batched-5000": how many records the case needs.
std::size_t records_of(const std::string& case_name) {
    // The prefix is eight characters long, so "batched-5000" yields 5000. std::stoul throws if no
    // number follows.
    return std::stoul(case_name.starts_with("batched-") ? case_name.substr(8) : case_name);
}

// Does the work of one measurement in the child. Loading and preparation come first, then the
// memory, processor and wall clock readings, then the writes, so the reported times leave out
// reading the rows file.
int run_child(const std::string& writer, const std::string& case_name, const fs::path& rows_file,
              const fs::path& out_dir) {
    std::vector<CarrierRecord> all = read_rows_file(rows_file, records_of(case_name));
    const fs::path watermark = quellvar::assets_dir() / "watermark.png";
    // The writer's name goes into the file name, so the two native writers do not share an output
    // file. In a batched case each write targets the same path again.
    const fs::path path = out_dir / (writer + ".xlsx");
    auto write = [&](const std::vector<CarrierRecord>& rows) {
        // Any name other than quellvar selects the plain writer.
        if (writer == "quellvar") {
            quellvar::export_to_watermarked_xlsx(rows, path, watermark);
        } else {
            write_plain(rows, path, watermark);
        }
    };
    // The records a run gathers; filled once beforehand so that the memory
    // they take counts as the rows', not the writes'.
    const bool batched = case_name.starts_with("batched-");
    std::vector<CarrierRecord> gathered;
    if (batched) {
        gathered = all;
        // clear() drops the records but keeps the vector's capacity, so the push_back calls in the
        // timed loop do not have to grow it.
        gathered.clear();
    }
    const long rss_before = peak_rss_kb();
    const double cpu_before = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    if (batched) {
        // As a run does: a write after every 20th record gathered, and one
        // more at the end.
        for (const CarrierRecord& record : all) {
            gathered.push_back(record);
            // Each write covers all records gathered so far, not just the latest 20. For 5,000
            // records that is 250 writes of 20, 40 and so on up to 5,000 rows, plus the final one:
            // 251 writes and 632,500 rows in total.
            if (gathered.size() % 20 == 0) write(gathered);
        }
        write(gathered);
    } else {
        write(all);
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    // run_case parses this text from the very start of the output, so the format must match its
    // sscanf and nothing may be printed to stdout earlier.
    std::printf("seconds=%.6f cpu=%.6f rss_before_kb=%ld\n", seconds.count(),
                cpu_seconds() - cpu_before, rss_before);
    return 0;
}

// --- The driver --------------------------------------------------------------

struct Result {
    double seconds = 0;
    double cpu = 0;      // processor time of the writes, user and system
    long peak_kb = 0;    // the child's peak resident memory
    long before_kb = 0;  // its peak before the first write (the rows themselves)
};

// Runs one command to its end and combines two sources: the times and the memory before the writes
// come from the line the child prints, the peak memory from the kernel's account of that child.
// The first element must be a path, since execv does not search PATH, and the failure message
// needs at least three elements.
Result run_case(const std::vector<std::string>& argv) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
    pid_t pid = fork();
    if (pid == 0) {
        // Only stdout goes into the pipe; stderr stays shared, so a child's error message still
        // reaches the terminal.
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the argument list by this null pointer.
        args.push_back(nullptr);
        execv(args[0], args.data());
        std::perror(args[0]);
        // Reached only when execv fails. _exit skips the exit handlers and does not flush the copy
        // of the parent's stdio buffers, which could otherwise be printed twice.
        _exit(127);
    }
    // The parent must give up its own write end, or read would never report the end of the output
    // and the loop would wait forever. Reading finishes before the wait, so a child cannot get
    // stuck on a full pipe.
    close(pipe_fds[1]);
    std::string output;
    char buffer[256];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, n);
    close(pipe_fds[0]);
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child. getrusage with RUSAGE_CHILDREN would give the
    // largest peak among all children waited for so far, and a small case after a large one would
    // show the wrong figure.
    wait4(pid, &status, 0, &usage);
    // Covers a child ended by a signal as well as one with a nonzero exit code, including the 127
    // from a failed execv.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("child failed: " + argv[0] + " " + argv[1] + " " + argv[2]);
    }
    Result result;
    result.peak_kb = usage.ru_maxrss;
    if (std::sscanf(output.c_str(), "seconds=%lf cpu=%lf rss_before_kb=%ld", &result.seconds,
                    &result.cpu, &result.before_kb) != 3) {
        throw std::runtime_error("unexpected child output: " + output);
    }
    return result;
}

int run_driver(bool quick, int repeat) {
    // Resolves to the running binary whatever the working directory, so the children run exactly
    // this program.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    std::string pattern = (fs::temp_directory_path() / "quellvar-bench-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the path
    // is copied from it only afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    const fs::path dir = pattern;
    const fs::path rows_file = dir / "rows.tsv";
    const fs::path watermark = quellvar::assets_dir() / "watermark.png";
    const fs::path peer = fs::path(QUELLVAR_BENCH_DIR) / "xlsxwriter_peer.py";

    // The name is passed to the child and decides the record count and batching; the label is only
    // printed. The write counts in the labels follow from the batch size: 500 / 20 + 1 = 26.
    struct Case {
        std::string name;
        std::string label;
    };
    std::vector<Case> cases = {{"10000", "10,000 records"},
                               {"100000", "100,000 records"},
                               {"batched-5000", "5,000 in batches (251 writes)"}};
    if (quick) cases = {{"1000", "1,000 records"}, {"batched-500", "500 in batches (26 writes)"}};
    // The file has to hold at least as many records as the largest case, because read_rows_file
    // silently returns fewer if it runs out.
    write_rows_file(rows_file, quick ? 1000 : 100000);

    // The question mark remains if Python cannot be started or prints no version; the version
    // serves only the heading.
    std::string python_version = "?";
    if (FILE* p =
            popen((std::string(PYTHON) + " -c 'import xlsxwriter; print(xlsxwriter.__version__)'")
                      .c_str(),
                  "r")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, p))
            python_version = std::string(line, std::strcspn(line, "\n"));
        pclose(p);
    }
    std::printf("Workbook writer beside XlsxWriter %s (%s) on the same rows; libxlsxwriter %s\n",
                python_version.c_str(), PYTHON, LXW_VERSION);
    std::printf("%-30s %-20s %8s %8s %8s %8s %9s %9s\n", "case", "writer", "wall s", "x wall",
                "cpu s", "x cpu", "peak MB", "added MB");
    for (const Case& c : cases) {
        std::map<std::string, Result> results;
        // The order here sets the order of the table, and the case label is printed beside the
        // first entry. The Python label is also looked up by its exact text below, so both places
        // must change together.
        const std::vector<std::pair<std::string, std::vector<std::string>>> writers = {
            {"XlsxWriter (Python)",
             {PYTHON, peer.string(), c.name, rows_file.string(), dir.string(), watermark.string()}},
            {"quellvar writer",
             {self.string(), "--child", "quellvar", c.name, rows_file.string(), dir.string()}},
            {"libxlsxwriter alone",
             {self.string(), "--child", "plain", c.name, rows_file.string(), dir.string()}},
        };
        // Best of `repeat` runs, taken in turns, each figure on its own.
        for (int round = 0; round < repeat; ++round) {
            for (const auto& [label, argv] : writers) {
                const Result r = run_case(argv);
                // The first round inserts the result; in later rounds emplace leaves the existing
                // entry alone and returns it, and the figures are merged into it.
                auto [it, first] = results.emplace(label, r);
                if (!first) {
                    it->second.seconds = std::min(it->second.seconds, r.seconds);
                    it->second.cpu = std::min(it->second.cpu, r.cpu);
                    // Peak memory keeps the highest value while the others keep the lowest, and
                    // they may come from different rounds. Peaks of 50 and 52 MB with 31 and 30 MB
                    // before the writes give 52 - 30 = 22 MB added.
                    it->second.peak_kb = std::max(it->second.peak_kb, r.peak_kb);
                    it->second.before_kb = std::min(it->second.before_kb, r.before_kb);
                }
            }
        }
        // Goes through the list rather than the map, which would sort the rows by label.
        for (const auto& [label, argv] : writers) {
            const Result& r = results.at(label);
            const Result& python = results.at("XlsxWriter (Python)");
            // The ratios divide Python's time by the writer's: 2.0 s against 0.5 s shows 4.0x, and
            // Python's own row shows 1.0x.
            std::printf("%-30s %-20s %8.3f %7.1fx %8.3f %7.1fx %9.1f %9.1f\n",
                        label == writers.front().first ? c.label.c_str() : "", label.c_str(),
                        r.seconds, python.seconds / r.seconds, r.cpu, python.cpu / r.cpu,
                        r.peak_kb / 1024.0, (r.peak_kb - r.before_kb) / 1024.0);
            // Makes the rows of a finished case appear at once even when stdout is redirected and
            // therefore fully buffered.
            std::fflush(stdout);
        }
    }
    std::printf(
        "x: times faster than XlsxWriter. cpu: processor time of the writes (user + system),\n"
        "which other load on the machine disturbs less than wall time. peak MB: the process's\n"
        "peak resident memory; added MB: how far the writes raised it above the rows in memory.\n");
    fs::remove_all(dir);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // Six counts the program name, the flag and the four values run_child takes.
        if (argc == 6 && std::strcmp(argv[1], "--child") == 0) {
            return run_child(argv[2], argv[3], argv[4], argv[5]);
        }
        bool quick = false;
        int repeat = 1;
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], "--quick") == 0) {
                quick = true;
            } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
                // atoi gives 0 for text that is not a number, and the lower bound turns that and
                // negative values into one run.
                repeat = std::max(1, std::atoi(argv[++i]));
            } else {
                // An unknown option ends here, and so does --repeat as the last argument with no
                // number after it.
                std::fprintf(stderr, "usage: workbook_bench [--quick] [--repeat N]\n");
                return 2;
            }
        }
        return run_driver(quick, repeat);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "workbook_bench: %s\n", e.what());
        // In a child, this exit code is what makes run_case throw in the driver, which then ends
        // the same way.
        return 1;
    }
}
