// Reads PDFs with third-party tools: qpdf says whether the file is valid and
// pdftotext what a reader sees on the page.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace cvtest {

struct ToolRun {
  int status = -1;
  std::string out;  // stdout and stderr together
};

// Writes the PDF to a temporary file and runs command with "@" replaced by
// the file's path.
inline ToolRun run_on_pdf(const std::string& command, const std::string& pdf) {
  const TempDir dir;
  const std::string file = dir / "bill.pdf";
  std::ofstream(file, std::ios::binary) << pdf;
  ToolRun run;
  std::string line = command;
  line.replace(line.find('@'), 1, "'" + file + "'");
  if (FILE* pipe = ::popen((line + " 2>&1").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
    const int st = ::pclose(pipe);
    run.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  return run;
}

// Checks the file with qpdf, then gives the non-empty lines pdftotext reads
// in layout mode, without the blanks around them.
inline std::vector<std::string> pdf_lines(const std::string& pdf) {
  const ToolRun check = run_on_pdf("qpdf --check @", pdf);
  EXPECT_EQ(check.status, 0) << check.out;
  const ToolRun text = run_on_pdf("pdftotext -layout @ -", pdf);
  EXPECT_EQ(text.status, 0) << text.out;
  std::vector<std::string> lines;
  std::string line;
  for (char ch : text.out) {
    if (ch != '\n' && ch != '\f') {
      line += ch;
      continue;
    }
    line = std::regex_replace(line, std::regex("^ +| +$"), "");
    if (!line.empty()) lines.push_back(line);
    line.clear();
  }
  return lines;
}

}  // namespace cvtest
