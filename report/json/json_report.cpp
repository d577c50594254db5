// The JSON document's frame: its first members, each chosen part printed
// through the JSON part printer in the part table's order, and the
// document's own cut mark.
#include "report/json/json_report.h"

#include "report/json/json_part_printer.h"
#include "report/part_table.h"

namespace tabrix {

void WriteJsonReport(CImageFile& image, ReportWriter& out, uint32_t parts) {
    JsonWriter json(out);
    json.StartObject();
    json.Field("format_version", kJsonFormatVersion);
    json.Name("file", image.FileName());
    json.Key("layout");
    json.String(image.LayoutName());
    JsonPartPrinter printer(json);
    // A cut document ends with the part that reached the ceiling.
    PrintReportParts(printer, image, parts);
    // Only ever true, and only then present: a document of an input that
    // stayed as it was is the same as ever.
    if (image.InputChanged()) {
        json.Key("input_changed");
        json.Bool(true);
    }
    json.Key("truncated");
    json.Bool(json.Cut());
    json.EndObject();
    json.EndDocument();
}

void WriteJsonLoadError(ReportWriter& out, const char* file, std::string_view step, std::string_view message) {
    JsonWriter json(out);
    json.StartObject();
    json.Field("format_version", kJsonFormatVersion);
    json.Name("file", file);
    json.Key("error");
    json.StartObject();
    json.Key("step");
    json.String(step);
    json.Name("message", message);
    json.EndObject();
    json.EndObject();
    json.EndDocument();
}

}  // namespace tabrix
