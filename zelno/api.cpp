// api.cpp - the C interface (libzelno.h) over the records: options by name, one document
// repaired from memory or a file on a thread with a deep stack, the result with its output,
// report and messages, and the command-line program as zelno_main.
#include "libzelno.h"
#include "zelno.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <pthread.h>

#ifndef ZELNO_VERSION
#define ZELNO_VERSION "0.1.0"
#endif

struct zelno_options {
    Options opt;
    std::string error;
};

struct zelno_result {
    RepairResult repair;
    std::vector<zelno_message> messages;
    int status = 2;
};

namespace {

// The parsers recurse once per nesting level of the document, so every document is worked
// on a thread whose stack takes the deepest document the parser accepts (MaxParserDepth);
// the stack is address space, given memory only as deep as the document goes.
constexpr size_t DeepStackSize = (size_t)2048 * 1024 * 1024;

template <typename Work> void OnDeepStack(Work &work)
{
    auto run = [](void *p) -> void * {
        (*(Work *)p)();
        return nullptr;
    };
    pthread_attr_t attr;
    pthread_t thread;
    if (pthread_attr_init(&attr) == 0) {
        bool started = pthread_attr_setstacksize(&attr, DeepStackSize) == 0 &&
                       pthread_create(&thread, &attr, run, &work) == 0;
        pthread_attr_destroy(&attr);
        if (started) {
            pthread_join(thread, nullptr);
            return;
        }
    }
    work(); // no thread to be had: the caller's stack will do
}

zelno_result *Repair(const zelno_options *options, FILE *input, const char *label)
{
    zelno_result *result = new (std::nothrow) zelno_result;
    if (!result)
        return nullptr;
    Options defaults;
    bool ownDefaults = !options;
    if (ownDefaults)
        InitOptions(&defaults);
    const Options *opt = options ? &options->opt : &defaults;
    auto work = [&] { result->status = RepairStream(opt, input, label, &result->repair); };
    OnDeepStack(work);
    if (ownDefaults)
        FreeOptions(&defaults);
    for (const Message &m : result->repair.messages)
        result->messages.push_back(
            zelno_message{m.line, m.column, m.severity, m.code, m.text.c_str()});
    return result;
}

} // namespace

extern "C" {

const char *zelno_version(void) { return ZELNO_VERSION; }

zelno_options *zelno_options_new(void)
{
    zelno_options *options = new (std::nothrow) zelno_options;
    if (options)
        InitOptions(&options->opt);
    return options;
}

void zelno_options_free(zelno_options *options)
{
    if (!options)
        return;
    FreeOptions(&options->opt);
    delete options;
}

// The value is tried on a copy that owns copies of the strings: a refused value leaves the
// options exactly as they were (the program's settings files, by their rules, may give a
// malformed value a default instead).
int zelno_options_set(zelno_options *options, const char *name, const char *value)
{
    if (!options)
        return -1;
    options->error.clear();
    if (!name || !value) {
        options->error = "missing option name or value";
        return -1;
    }
    Options trial = options->opt;
    char **strings[] = {&trial.alt_text, &trial.slide_style, &trial.doctype_str, &trial.errfile,
                        &trial.fragment, &trial.outfile};
    for (char **s : strings)
        *s = *s ? wstrdup(*s) : nullptr;
    bool bad = false;
    ParseConfig(&trial, name, value, &bad, true);
    Options *kept = bad ? &trial : &options->opt; // the one whose strings go
    for (char *s : {kept->alt_text, kept->slide_style, kept->doctype_str, kept->errfile, kept->fragment,
                     kept->outfile})
        MemFree(s);
    if (bad) {
        options->error = std::string("unknown option or malformed value: ") + name;
        return -1;
    }
    options->opt = trial;
    return 0;
}

int zelno_options_load(zelno_options *options, const char *path)
{
    if (!options || !path)
        return -1;
    options->error.clear();
    if (!ParseConfigFile(&options->opt, path, true)) {
        options->error = std::string("can't read \"") + path + "\"";
        return -1;
    }
    return 0;
}

const char *zelno_options_error(const zelno_options *options) { return options ? options->error.c_str() : ""; }

zelno_result *zelno_repair(const zelno_options *options, const char *data, size_t size, const char *name)
{
    // A stream over the caller's bytes (an empty document reads as the empty file).
    FILE *input = size ? fmemopen((void *)data, size, "r") : fopen("/dev/null", "r");
    if (!input)
        return nullptr;
    zelno_result *result = Repair(options, input, name ? name : "input");
    fclose(input);
    return result;
}

zelno_result *zelno_repair_file(const zelno_options *options, const char *path)
{
    FILE *input = path ? fopen(path, "r") : nullptr;
    if (!input) {
        zelno_result *result = new (std::nothrow) zelno_result;
        if (!result)
            return nullptr;
        Message m;
        m.severity = SeverityError;
        m.code = "cannot-open";
        m.text = "can't open file";
        m.file = path ? path : "";
        result->repair.messages.push_back(std::move(m));
        result->repair.errors = 1;
        const Message &kept = result->repair.messages.back();
        result->messages.push_back(zelno_message{0, 0, SeverityError, kept.code, kept.text.c_str()});
        return result;
    }
    zelno_result *result = Repair(options, input, path);
    fclose(input);
    return result;
}

void zelno_result_free(zelno_result *result) { delete result; }

int zelno_result_status(const zelno_result *result) { return result ? result->status : 2; }

const char *zelno_result_output(const zelno_result *result, size_t *size)
{
    if (size)
        *size = result ? result->repair.output.size() : 0;
    return result ? result->repair.output.c_str() : "";
}

const char *zelno_result_report(const zelno_result *result, size_t *size)
{
    if (size)
        *size = result ? result->repair.report.size() : 0;
    return result ? result->repair.report.c_str() : "";
}

unsigned zelno_result_warnings(const zelno_result *result) { return result ? (unsigned)result->repair.warnings : 0; }

unsigned zelno_result_errors(const zelno_result *result) { return result ? (unsigned)result->repair.errors : 0; }

size_t zelno_result_message_count(const zelno_result *result) { return result ? result->messages.size() : 0; }

const zelno_message *zelno_result_message(const zelno_result *result, size_t index)
{
    return result && index < result->messages.size() ? &result->messages[index] : nullptr;
}

int zelno_main(int argc, char **argv)
{
    int status = 2;
    auto work = [&] {
        // The program's thread takes its small blocks from the pools, and leaves its last
        // document to the exit.
        MemUsePools(true);
        ZelnoHooks hooks;
        hooks.leaveLastDocument = MemPooled();
        status = ZelnoMain(argc, argv, &hooks);
        MemUsePools(false);
    };
    OnDeepStack(work);
    return status;
}

} // extern "C"
