// The report writers of the tool's standard output: the listing, and the
// --json document. Each is a ReportObserver fed as the arguments are read,
// so neither holds more than the record it is writing.
#pragma once

#include <cstdio>

#include "app/json_writer.hpp"
#include "app/report.hpp"

namespace tavrik::app {

// The listing: the credit line before each argument's first icon, each
// icon's (each group's) header line and the lines of its entries, one line
// for a group that builds the same file as one listed before it, and the
// line of a container holding no group.
class ListingPrinter : public ReportObserver {
 public:
  explicit ListingPrinter(std::FILE* out) : out_(out) {}
  void begin_file(const FileRecord& file) override;
  void group(const FileRecord& file, const GroupRecord& group) override;
  void end_file(const FileRecord& file) override;

 private:
  std::FILE* out_;
  bool credited_ = false;  // the credit line of the current file is out
};

// The --json document: {"version", "files": [...]}, each file's object
// written as it is read (its outcome, "complete" and "error", after its
// groups).
class JsonReport : public ReportObserver {
 public:
  JsonReport(std::FILE* out, const char* version) : json_(out), version_(version) {}
  void begin_run() override;
  void begin_file(const FileRecord& file) override;
  void group(const FileRecord& file, const GroupRecord& group) override;
  void end_file(const FileRecord& file) override;
  void end_run() override;

 private:
  JsonWriter json_;
  const char* version_;
};

}  // namespace tavrik::app
