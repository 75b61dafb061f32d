#include "flatods.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "wholefile.h"

namespace {

std::string escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The shortest text that reads back as the same double, whatever the locale.
std::string number(double v)
{
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

void emptycells(std::string& out, int32_t count)
{
    if (count == 1)
        out += "<table:table-cell/>";
    else if (count > 1)
        out += "<table:table-cell table:number-columns-repeated=\"" + std::to_string(count) + "\"/>";
}

void table(std::string& out, const FlatSheet& sheet)
{
    out += "<table:table table:name=\"" + escaped(sheet.name) + "\">";
    int32_t columns = 1;
    for (const auto& [at, value] : sheet.cells)
        columns = std::max(columns, at.second);
    out += "<table:table-column table:number-columns-repeated=\"" + std::to_string(columns) + "\"/>";
    int32_t row = 1, column = 1;
    bool open = false;
    for (const auto& [at, value] : sheet.cells) {
        if (!open || at.first != row) {
            if (open)
                out += "</table:table-row>";
            const int32_t skipped = at.first - (open ? row + 1 : row);
            if (skipped > 0)
                out += "<table:table-row table:number-rows-repeated=\"" + std::to_string(skipped) +
                       "\"><table:table-cell/></table:table-row>";
            out += "<table:table-row>";
            row = at.first;
            column = 1;
            open = true;
        }
        emptycells(out, at.second - column);
        const std::string v = number(value);
        out += "<table:table-cell office:value-type=\"float\" office:value=\"" + v + "\"><text:p>" + v +
               "</text:p></table:table-cell>";
        column = at.second + 1;
    }
    out += open ? "</table:table-row>" : "<table:table-row><table:table-cell/></table:table-row>";
    out += "</table:table>";
}

} // namespace

bool writeflatods(const std::string& path, const std::vector<FlatSheet>& sheets, std::string& why)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\" "
                      "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">"
                      "<office:body><office:spreadsheet>";
    for (const FlatSheet& sheet : sheets)
        table(out, sheet);
    out += "</office:spreadsheet></office:body></office:document>\n";

    return wholefile::Write(path, out, why);
}
