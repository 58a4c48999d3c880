// neb::CJsonObject's parse and print as ratios to the packaged cJSON doing the same on the same
// text: a module-server request, and a detection result of about 1 MB (many heads of 87 points).
#include "common/json/cjson_object.hpp"

#include "castkit/testing/ratio_bench.hpp"

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

using namespace castkit::bench;

const char kRequest[] =
    R"({"type":"request","name":"quintar_smart_object","command":"VideoSnapshotOpen","client_type":2,)"
    R"("request_id":"9f0c3c2e-51d4-4c7e-a1a2-3f6b0d9e7c11","data":{"interval":1000,"count":5,"quality":80,)"
    R"("heart_interval":30,"source":"page","flags":[true,false,null],"ratio":0.75}})";

// A body-part result as the detector writes it: heads of 87 [x, y] points with fractions,
// five-point entries, the frame's size, factor and time.
std::string detection_result(size_t min_bytes)
{
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> coordinate(0, 640);
  auto point = [&] {
    char text[64];
    std::snprintf(text, sizeof text, "[%.6g,%.6g]", coordinate(rng), coordinate(rng));
    return std::string(text);
  };
  std::string heads;
  while (heads.size() < min_bytes) {
    heads += heads.empty() ? "[" : ",[";
    for (int p = 0; p < 87; ++p)
      heads += (p ? "," : "") + point();
    heads += "]";
  }
  std::string butt = "[";
  for (int p = 0; p < 5; ++p)
    butt += (p ? "," : "") + point();
  butt += "]";
  return R"({"heads":[)" + heads + R"(],"butt":[)" + butt + R"(],"width":640,"height":360,"factor":3,)" +
         R"("ts":1700000000123.25})";
}

void parse_and_print(const std::string &what, const std::string &text)
{
  size_t ours_size = 0, theirs_size = 0;
  const Ratio r = measure(
      [&] {
        neb::CJsonObject json;
        if (!json.Parse(text))
          std::abort();
        ours_size = json.ToString().size();
      },
      [&] {
        cJSON *json = cJSON_Parse(text.c_str());
        if (!json)
          std::abort();
        char *printed = cJSON_PrintUnformatted(json);
        theirs_size = std::char_traits<char>::length(printed);
        cJSON_free(printed);
        cJSON_Delete(json);
      });
  std::fprintf(stderr, "%s: %zu bytes in, printed %zu (cJSON %zu)\n", what.c_str(), text.size(), ours_size,
               theirs_size);
  print_row(what, r, Aim::Within, 2.0, "cJSON");
}

} // namespace

int main()
{
  parse_and_print("`CJsonObject` parse and print of a module-server request", kRequest);
  parse_and_print("`CJsonObject` parse and print of a 1 MB detection result", detection_result(1 << 20));
  return 0;
}
