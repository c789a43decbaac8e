// The extension module hushgrain._hushgrain: the engine over numpy arrays, the parameter-file
// record, and the batch tool's file jobs. The Python package checks the arguments and names them in
// its messages; this module checks again what would otherwise touch memory wrongly.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <string>
#include <tuple>
#include <vector>

#include "ArrayFilter.h"
#include "base/UserTexts.h"
#include "base/Version.h"
#include "batch/BatchImage.h"
#include "batch/BatchRun.h"
#include "batch/ParameterFile.h"

namespace py = pybind11;

namespace {

using Settings = std::array<int32_t, kSettingCount>;

FilterSettings FilterSettingsOf(const Settings& values) {
  FilterSettings settings;
  for (int32_t k = 0; k < kSettingCount; ++k) settings.value[k] = values[size_t(k)];
  return settings;
}

ArrayImage ArrayImageOf(const py::array& array, uint8_t* data) {
  if (array.ndim() != 3) throw py::value_error("an image array has three dimensions");
  const py::ssize_t itemSize = array.itemsize();
  if (itemSize != 1 && itemSize != 2) throw py::type_error("the samples are 8 or 16 bits");
  if (array.shape(2) != 3 && array.shape(2) != 4) {
    throw py::value_error("an image has 3 or 4 channels");
  }
  if (array.shape(0) < 1 || array.shape(1) < 1 || array.shape(0) > kMaxImageHeight ||
      array.shape(1) > kMaxImageWidth) {
    throw py::value_error("the image's size is outside what the filter takes");
  }
  ArrayImage image;
  image.data = data;
  image.height = int32_t(array.shape(0));
  image.width = int32_t(array.shape(1));
  image.channels = int32_t(array.shape(2));
  image.depth = int32_t(itemSize * 8);
  image.rowBytes = array.strides(0);
  image.pixelBytes = array.strides(1);
  image.sampleBytes = array.strides(2);
  return image;
}

// Filters image into out; out, when smaller, receives the pixels from row `top` and column
// `left` on, the image's other pixels serving as their neighbours.
void FilterArray(py::array image, py::array out, const Settings& values, int32_t threads,
                 int32_t top, int32_t left) {
  const ArrayImage input =
      ArrayImageOf(image, static_cast<uint8_t*>(const_cast<void*>(image.data())));
  if (!out.writeable()) throw py::value_error("out is read-only");
  const ArrayImage output = ArrayImageOf(out, static_cast<uint8_t*>(out.mutable_data()));
  if (output.channels != input.channels || output.depth != input.depth) {
    throw py::value_error("out differs from the image in its channels or samples");
  }
  if (top < 0 || left < 0 || int64_t(top) + output.height > input.height ||
      int64_t(left) + output.width > input.width) {
    throw py::value_error("out reaches outside the image");
  }
  const FilterSettings settings = FilterSettingsOf(values);
  std::string error;
  bool filtered = false;
  {
    py::gil_scoped_release release;
    filtered = FilterArrayImage(input, output, top, left, settings, threads, &error);
  }
  if (!filtered) throw std::bad_alloc();
}

// The settings of a parameter file's first bytes, read as the plug-in's Load... reads them (bytes
// past the end count as zero) and clamped as the plug-in clamps a stored block; or the plug-in's
// refusal, on one line.
std::tuple<bool, std::string, Settings> UnpackParameters(const py::bytes& data) {
  const std::string bytes = data;
  FilterSettings settings;
  std::string refusal;
  Settings values{};
  if (!SettingsOfFileRecord(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                            &settings, &refusal)) {
    return {false, refusal, values};
  }
  for (int32_t k = 0; k < kSettingCount; ++k) values[size_t(k)] = settings.value[k];
  return {true, std::string(), values};
}

// A parameter file as the plug-in's Save... writes it (its file name in the name field), through
// a temporary renamed into place. An empty string, or the reason it failed.
std::string WriteParameters(const std::string& path, const Settings& values) {
  std::string error;
  return WriteParameterFile(path, FilterSettingsOf(values), true, &error) ? std::string() : error;
}

FileFormat FormatCalled(const std::string& name) {
  if (name == "png") return FileFormat::png;
  if (name == "tiff") return FileFormat::tiff;
  if (name == "jpeg") return FileFormat::jpeg;
  return FileFormat::unknown;
}

const char* FormatWord(FileFormat format) {
  switch (format) {
    case FileFormat::png:
      return "png";
    case FileFormat::tiff:
      return "tiff";
    case FileFormat::jpeg:
      return "jpeg";
    case FileFormat::unknown:
      break;
  }
  return "";
}

// The batch tool's jobs for these inputs and this output: (input, output, format, problem) each,
// paths as bytes, the format "" for the input's own. A usage error raises ValueError, an output
// folder that cannot be made OSError.
py::list PlanFileJobs(std::vector<std::string> inputs, const std::string& output,
                      const std::string& format) {
  bool folderGiven = false;
  std::string error;
  if (!ExpandFolders(&inputs, &folderGiven, &error)) throw py::value_error(error);
  std::vector<BatchJob> jobs;
  switch (PlanJobs(inputs, folderGiven, output, FormatCalled(format), &jobs, &error)) {
    case JobPlan::planned:
      break;
    case JobPlan::usageError:
      throw py::value_error(error);
    case JobPlan::folderError:
      PyErr_SetString(PyExc_OSError, error.c_str());
      throw py::error_already_set();
  }
  py::list planned;
  for (const BatchJob& job : jobs) {
    planned.append(py::make_tuple(py::bytes(job.input), py::bytes(job.output),
                                  FormatWord(job.outputFormat), py::bytes(job.problem)));
  }
  return planned;
}

// One job of the batch tool, run as the tool runs it (its bands on `threads` threads); its
// --json line, as bytes (the paths in it are the file system's).
py::bytes RunFileJob(const std::string& input, const std::string& output, const std::string& format,
                     const std::string& problem, const Settings& values, int32_t threads,
                     bool overwrite, int32_t jpegQuality, int32_t pngCompression,
                     const std::string& tiffCompression) {
  std::vector<BatchJob> jobs(1);
  jobs[0].input = input;
  jobs[0].output = output;
  jobs[0].outputFormat = FormatCalled(format);
  jobs[0].problem = problem;
  BatchOptions options;
  options.settings = FilterSettingsOf(values);
  options.threads = threads;
  options.overwrite = overwrite;
  options.messages = false;
  options.encode.jpegQuality = jpegQuality;
  options.encode.pngCompression = pngCompression;
  options.tiffCompressionGiven = !tiffCompression.empty();
  if (tiffCompression == "none") options.encode.tiffCompression = TiffCompression::none;
  if (tiffCompression == "deflate") options.encode.tiffCompression = TiffCompression::deflate;
  std::string line;
  options.onOutcome = [&line](const FileOutcome& outcome) { line = JsonLine(outcome); };
  {
    py::gil_scoped_release release;
    RunBatch(jobs, options);
  }
  return py::bytes(line);
}

}  // namespace

PYBIND11_MODULE(_hushgrain, m) {
  m.doc() = "The Hushgrain engine over numpy arrays and image files.";
  m.attr("__version__") = HUSHGRAIN_VERSION_STRING;

  py::list settings;
  for (const SettingText& text : kSettingTexts) {
    settings.append(py::make_tuple(text.option, text.name, text.low, text.high, text.fallback,
                                   text.unit, text.meaning));
  }
  m.attr("SETTINGS") = settings;
  m.attr("MAX_WIDTH") = kMaxImageWidth;
  m.attr("MAX_HEIGHT") = kMaxImageHeight;
  EncodeOptions encode;
  m.attr("JPEG_QUALITY") = encode.jpegQuality;
  m.attr("PNG_COMPRESSION") = encode.pngCompression;

  m.def("filter_array", &FilterArray, py::arg("image"), py::arg("out"), py::arg("settings"),
        py::arg("threads"), py::arg("top") = 0, py::arg("left") = 0);
  m.def(
      "dependency_radius",
      [](const Settings& values) { return DependencyRadius(FilterSettingsOf(values)); },
      py::arg("settings"));
  m.def("unpack_parameters", &UnpackParameters, py::arg("data"));
  m.def("write_parameter_file", &WriteParameters, py::arg("path"), py::arg("settings"));
  m.def("plan_file_jobs", &PlanFileJobs, py::arg("inputs"), py::arg("output"), py::arg("format"));
  m.def("run_file_job", &RunFileJob, py::arg("input"), py::arg("output"), py::arg("format"),
        py::arg("problem"), py::arg("settings"), py::arg("threads"), py::arg("overwrite"),
        py::arg("jpeg_quality"), py::arg("png_compression"), py::arg("tiff_compression"));
}
