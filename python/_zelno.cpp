// _zelno.cpp - the extension module under the zelno package: options set by name, one
// repair of bytes or of a file, the result handed back as plain Python values. The
// package's __init__.py turns them into its Result and Message objects.
#include "libzelno.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// Text from the library is UTF-8; a stray byte (a name copied from a page in another
// encoding) becomes U+FFFD rather than an exception.
py::str Text(const char *s, size_t n)
{
    PyObject *o = PyUnicode_DecodeUTF8(s, (Py_ssize_t)n, "replace");
    if (!o)
        throw py::error_already_set();
    return py::reinterpret_steal<py::str>(o);
}

py::str Text(const char *s) { return Text(s, std::char_traits<char>::length(s)); }

// A set of options, filled once from (name, value) pairs and read-only afterwards, so
// that any number of threads may repair with it while the GIL is released.
class Options {
  public:
    explicit Options(const std::vector<std::pair<std::string, std::string>> &settings)
        : options_(zelno_options_new(), zelno_options_free)
    {
        if (!options_)
            throw std::bad_alloc();
        for (const auto &[name, value] : settings) {
            if (zelno_options_set(options_.get(), name.c_str(), value.c_str()) != 0)
                throw py::value_error(zelno_options_error(options_.get()));
        }
    }

    const zelno_options *get() const { return options_.get(); }

  private:
    std::unique_ptr<zelno_options, void (*)(zelno_options *)> options_;
};

using ResultPtr = std::unique_ptr<zelno_result, void (*)(zelno_result *)>;

// (status, output bytes, report, warnings, errors, [(line, column, severity, code, text)])
py::tuple Unpack(ResultPtr result)
{
    if (!result)
        throw std::bad_alloc();
    const zelno_result *r = result.get();
    size_t size = 0;
    const char *output = zelno_result_output(r, &size);
    py::bytes out(output, size);
    const char *report = zelno_result_report(r, &size);
    py::str rep = Text(report, size);
    size_t count = zelno_result_message_count(r);
    py::list messages;
    for (size_t i = 0; i < count; i++) {
        const zelno_message *m = zelno_result_message(r, i);
        messages.append(py::make_tuple(m->line, m->column, m->severity, Text(m->code), Text(m->text)));
    }
    return py::make_tuple(zelno_result_status(r), out, rep, zelno_result_warnings(r),
                          zelno_result_errors(r), messages);
}

py::tuple Repair(const Options *options, py::bytes data, const std::string &name)
{
    char *bytes = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(data.ptr(), &bytes, &size) != 0)
        throw py::error_already_set();
    // `data` is immutable and held by the caller for the whole call, so its buffer can be
    // read without the GIL.
    ResultPtr result(nullptr, zelno_result_free);
    {
        py::gil_scoped_release unlocked;
        result.reset(zelno_repair(options ? options->get() : nullptr, bytes, (size_t)size, name.c_str()));
    }
    return Unpack(std::move(result));
}

py::tuple RepairFile(const Options *options, const std::string &path)
{
    ResultPtr result(nullptr, zelno_result_free);
    {
        py::gil_scoped_release unlocked;
        result.reset(zelno_repair_file(options ? options->get() : nullptr, path.c_str()));
    }
    return Unpack(std::move(result));
}

} // namespace

PYBIND11_MODULE(_zelno, m)
{
    m.doc() = "zelno's repair engine (libzelno); use the zelno package instead";
    py::class_<Options>(m, "Options")
        .def(py::init<const std::vector<std::pair<std::string, std::string>> &>(), py::arg("settings"));
    m.def("repair", &Repair, py::arg("options").none(true), py::arg("data"), py::arg("name"));
    m.def("repair_file", &RepairFile, py::arg("options").none(true), py::arg("path"));
    m.def("version", [] { return std::string(zelno_version()); });
}
