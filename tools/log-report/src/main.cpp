// quintar-log-report: sends the one log record named on its command line to the log service.
//   quintar-log-report "log_type=<type>;log_no=<number>;log_text=<text>[;work_dir=<folder>]"
// The arguments are joined with blanks into one command line. Exit codes: 0 record handed to
// the reporter, 1 reporter initialisation failed (log.key), 255 (-1) empty record, 254 (-2) no
// suite root folder, 253 (-3) the work folder or current folder cannot be read.

#include "entry.hpp"

#include "common/util/string_utils.hpp"

#include <curl/curl.h>

#include <string>

int main(int argc, char **argv)
{
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1)
      command_line += ' ';
    command_line += argv[i];
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const int code = quintar::lr::run_log_report(quintar::ansi_to_wide(command_line));
  curl_global_cleanup();
  return code;
}
