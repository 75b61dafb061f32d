#include "xlsxcopy.h"

#include <xlsxwriter.h>

#include <memory>

#include "clocale.h"
#include "wholefile.h"

namespace {

// The format's longest sheet name, in characters.
constexpr size_t kMostSheetName = 31;

// The name as the format takes it: the characters it refuses become "_",
// and what is longer is cut between characters.
std::string sheetname(const std::string& name)
{
    std::string taken;
    size_t characters = 0;
    for (size_t i = 0; i < name.size() && characters < kMostSheetName; ++characters) {
        size_t end = i + 1;
        while (end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
            ++end;
        const std::string character = name.substr(i, end - i);
        taken += character.find_first_of("[]:*?/\\") == std::string::npos ? character : "_";
        i = end;
    }
    if (!taken.empty() && taken.front() == '\'')
        taken.front() = '_';
    if (!taken.empty() && taken.back() == '\'')
        taken.back() = '_';
    return taken.empty() ? "_" : taken;
}

} // namespace

bool writexlsx(const std::string& path, const std::vector<FlatSheet>& sheets, std::string& why)
{
    const PrivateFolder folder(path);
    if (!folder.Made()) {
        why = folder.Why();
        return false;
    }
    const std::string made = folder.File("copy.xlsx");
    // The library prints numbers with the C library's printf, in the
    // thread's locale: a decimal comma would make every number a text.
    const CLocaleScope numbers;
    lxw_workbook* book = workbook_new(made.c_str());
    if (book == nullptr) {
        why = "the workbook could not be begun";
        return false;
    }
    for (size_t s = 0; s < sheets.size(); ++s) {
        std::string name = sheetname(sheets[s].name);
        // Two names that became one would be refused: the later gets its place's.
        if (workbook_get_worksheet_by_name(book, name.c_str()) != nullptr)
            name = "Sheet" + std::to_string(s + 1);
        lxw_worksheet* sheet = workbook_add_worksheet(book, name.c_str());
        if (sheet == nullptr) {
            workbook_close(book);
            why = "the sheet \"" + sheets[s].name + "\" could not be made";
            return false;
        }
        for (const auto& [at, value] : sheets[s].cells) {
            const lxw_error error = worksheet_write_number(sheet, static_cast<lxw_row_t>(at.first - 1),
                                                           static_cast<lxw_col_t>(at.second - 1), value, nullptr);
            if (error != LXW_NO_ERROR) {
                workbook_close(book);
                why = std::string("cell ") + std::to_string(at.first) + "," + std::to_string(at.second) + ": " +
                      lxw_strerror(error);
                return false;
            }
        }
    }
    if (const lxw_error error = workbook_close(book); error != LXW_NO_ERROR) {
        why = lxw_strerror(error);
        return false;
    }
    return wholefile::Place(made, path, why);
}
