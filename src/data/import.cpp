// importdata: the capture data of a CSV or .inp file as cells: the rows the file's reader gives,
// without those of count 0, merged into distinct (history, covariates) cells and put in cell order.
// Also the checks both readers share: histories, counts and covariates, with messages naming the
// file, the row and the column.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>

#include "../core/limits.h"
#include "../core/text.h"
#include "../core/textf.h"
#include "importfile.h"

void Where::fail(const std::string& text) const {
    std::string place = options.path;
    if (row > 0) place += ", row " + std::to_string(row);
    if (!column.empty()) place += ", column " + column;
    runerror(place + ": " + text);
}

double readfile(const ImportOptions& options, const std::function<void(std::string_view)>& take) {
    const Where file{options};
    // Opened without waiting: a FIFO that nothing writes to reads as empty instead of blocking the
    // run; reads then wait as usual. A device that never ends (/dev/zero) is stopped at maxinput.
    struct Descriptor {
        int fd;
        ~Descriptor() {
            if (fd >= 0) ::close(fd);
        }
    } d{::open(options.open.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (d.fd < 0) file.fail(std::string("cannot be opened: ") + std::strerror(errno));
    const int flags = ::fcntl(d.fd, F_GETFL);
    if (flags >= 0) ::fcntl(d.fd, F_SETFL, flags & ~O_NONBLOCK);
    std::vector<char> buffer(readpiece);
    std::string head;  // the first bytes, held until a byte-order mark can be told
    bool started = false;
    double total = 0.0;
    auto give = [&](std::string_view piece) {
        if (!started) {
            head.append(piece);
            if (head.size() < 3) return;
            started = true;
            piece = head;
            if (piece.substr(0, 3) == "\xEF\xBB\xBF") piece.remove_prefix(3);
        }
        if (!piece.empty()) take(piece);
        head.clear();
    };
    int reason = 0;
    for (;;) {
        const ssize_t got = ::read(d.fd, buffer.data(), buffer.size());
        if (got > 0) {
            total += static_cast<double>(got);
            if (total > maxinput) {
                reason = EFBIG;
                break;
            }
            give(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR && errno != EAGAIN) {
            reason = errno;
            break;
        }
    }
    if (reason == EFBIG)
        file.fail(textf("is larger than %.0f bytes, the most a data file may hold", maxinput));
    if (reason != 0) file.fail(std::string("cannot be read: ") + std::strerror(reason));
    if (!started && !head.empty()) take(head);  // a file of one or two bytes
    return total;
}

Coding coding(const Where& at, const std::string& text) {
    const std::size_t nyrs = static_cast<std::size_t>(at.options.nyrs);
    if (text.empty()) at.fail("no capture history");
    bool binary = text.find_first_not_of("01") == std::string::npos;
    if (!binary && text.find_first_not_of("0MFUmfu") != std::string::npos)
        at.fail("\"" + text + "\" is not a capture history (the digits 0 and 1, or the letters 0, M, F and U)");
    if (text.size() != nyrs) {
        std::string why = "capture history \"" + text + "\" has " + std::to_string(text.size()) + " occasions, not " +
                          std::to_string(nyrs) + " (NYRS)";
        if (binary && text.size() < nyrs)
            why += "; a spreadsheet that reads histories as numbers drops their leading zeros:"
                   " store the column as text";
        at.fail(why);
    }
    return binary ? Coding::binary : Coding::letters;
}

std::string sexed(std::string history, char sex) {
    std::replace(history.begin(), history.end(), '1', sex);
    return history;
}

bool agrees(const std::string& history, char sex) {
    if (sex != 'M' && sex != 'F') return true;
    return history.find(sex == 'M' ? 'F' : 'M') == std::string::npos;
}

double number(const Where& at, const std::string& text) {
    if (text.empty()) at.fail("no value");
    double value = 0.0;
    if (!realtoken(text, value)) at.fail("\"" + text + "\" is not a number");
    if (!std::isfinite(value)) at.fail("\"" + text + "\" is not a finite number");
    return value;
}

double count(const Where& at, const std::string& text) {
    double value = number(at, text);
    if (value < 0.0) at.fail("the count " + text + " is negative; a count is a number of animals, 0 or more");
    // Below 2^53 a double holds every whole number (2^53 + 1 reads as 2^53): counts and their sums
    // stay exact.
    if (value >= 9007199254740992.0)
        at.fail("the count " + text + " is 2^53 (9007199254740992) or more: counts that large are not kept exactly");
    return value;
}

namespace {

int cohortof(const std::string& history) {
    std::size_t first = history.find_first_not_of('0');
    return first == std::string::npos ? 0 : static_cast<int>(first) + 1;
}

// 0 male, 1 female (by the last M or F), 2 never sexed.
int sexof(const std::string& history) {
    std::size_t last = history.find_last_of("MF");
    return last == std::string::npos ? 2 : history[last] == 'M' ? 0 : 1;
}

bool samecell(const ImportedCell& a, const ImportedCell& b) {
    return a.history == b.history && std::memcmp(a.covs.data(), b.covs.data(), sizeof a.covs) == 0 &&
           a.lost == b.lost;
}

}  // namespace

bool cellorder(const ImportedCell& a, const ImportedCell& b) {
    if (int ca = cohortof(a.history), cb = cohortof(b.history); ca != cb) return ca < cb;
    if (int sa = sexof(a.history), sb = sexof(b.history); sa != sb) return sa < sb;
    for (std::size_t t = 0; t < a.history.size() && t < b.history.size(); ++t) {
        bool ta = a.history[t] != '0', tb = b.history[t] != '0';
        if (ta != tb) return ta;
    }
    if (a.history != b.history) return a.history < b.history;
    // Covariates by value (mergecells has made every -0 a 0, so equal values have equal bits).
    for (std::size_t q = 0; q < a.covs.size(); ++q)
        if (a.covs[q] != b.covs[q]) return a.covs[q] < b.covs[q];
    return !a.lost && b.lost;
}

Imported importdata(const ImportOptions& options) {
    const Where file{options};
    if (options.covariates.size() > static_cast<std::size_t>(maxcov))
        file.fail(std::to_string(options.covariates.size()) + " covariates named; at most " +
                           std::to_string(maxcov) + " are allowed");
    const std::string& path = options.path;
    bool csv = path.size() >= 4 && sameword(path.substr(path.size() - 4), ".csv");
    CellMerger merger;
    Imported data = csv ? csvrows(options, merger) : inprows(options, merger);
    data.cells = merger.take();
    if (data.cells.empty()) file.fail("no animals: every count is 0");
    return data;
}

std::size_t CellMerger::Hash::operator()(const ImportedCell& cell) const {
    std::size_t h = std::hash<std::string_view>{}(cell.history);
    // Covariates by their bits, as samecell compares them.
    for (double v : cell.covs) h = (h ^ std::bit_cast<std::uint64_t>(v)) * 0x100000001b3ULL;
    return h ^ static_cast<std::size_t>(cell.lost);
}

bool CellMerger::Same::equal(const ImportedCell& a, const ImportedCell& b) { return samecell(a, b); }

CellMerger::CellMerger() : table(0, Hash{&cells}, Same{&cells}) {}

void CellMerger::add(const ImportedCell& row) {
    if (row.count == 0.0) return;
    // -0 is the number 0: the same cell as 0, whatever the file's text.
    for (double v : row.covs)
        if (v == 0.0 && std::signbit(v)) {
            ImportedCell plain = row;
            for (double& w : plain.covs)
                if (w == 0.0) w = 0.0;
            add(plain);
            return;
        }
    auto found = table.find(row);
    if (found != table.end()) {
        cells[*found].count += row.count;
        return;
    }
    cells.push_back(row);
    table.insert(cells.size() - 1);
}

std::vector<ImportedCell> CellMerger::take() {
    table.clear();
    std::vector<ImportedCell> taken = std::move(cells);
    cells.clear();
    // Distinct cells are never equal under cellorder: the order is the one a stable sort of the
    // rows gives.
    std::sort(taken.begin(), taken.end(), cellorder);
    return taken;
}

std::vector<ImportedCell> mergecells(std::vector<ImportedCell> rows) {
    CellMerger merger;
    for (const ImportedCell& row : rows) merger.add(row);
    return merger.take();
}
