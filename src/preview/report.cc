#include "preview/report.h"

#include "common/printable_name.h"

namespace cmf2inc {
namespace {

std::string Escaped(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::string ReportHtml(const ReportInput& input) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<title>" + Escaped(PrintableName(input.song_name)) +
      "</title></head><body>\n<h1>" + Escaped(PrintableName(input.song_name)) +
      "</h1>\n<ul>\n";
  for (const std::string& warning : input.warnings) {
    html += "<li>" + Escaped(warning) + "</li>\n";
  }
  html += "</ul>\n</body></html>\n";
  return html;
}

}  // namespace cmf2inc
