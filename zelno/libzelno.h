/* libzelno.h - the C interface of zelno's repair engine: options set by the names and
 * values of the settings file, one call that repairs a document from memory or from a
 * file, and a result holding the printed document, the status and every message as data.
 *
 * Everything the caller receives is freed with the library's own free calls. Nothing is
 * written to the standard streams, and no file is written: the settings write-back,
 * split (slides) and error-file belong to the program and are ignored here. Options may
 * be shared by any number of threads repairing documents at the same time, as long as no
 * thread changes them meanwhile. */
#ifndef LIBZELNO_H
#define LIBZELNO_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZELNO_API_VERSION 1

/* The functions below are the library's only exported symbols. */
#if defined(__GNUC__) && !defined(ZELNO_STATIC_ONLY)
#define ZELNO_EXPORT __attribute__((visibility("default")))
#else
#define ZELNO_EXPORT
#endif

typedef struct zelno_options zelno_options;
typedef struct zelno_result zelno_result;

/* The severity of a message. */
enum zelno_severity { ZELNO_INFO = 0, ZELNO_WARNING = 1, ZELNO_ERROR = 2 };

typedef struct zelno_message {
    unsigned line;   /* from 1; 0 when the message is about the whole document */
    unsigned column; /* from 1, tabs counted to their stops (tab-size) */
    int severity;    /* enum zelno_severity */
    const char *code; /* a stable code, such as "missing-end-tag" */
    const char *text; /* the words, such as "missing </b>" */
} zelno_message;

/* The library's version, such as "0.1.0". */
ZELNO_EXPORT const char *zelno_version(void);

/* Options with every default. Null only when memory is exhausted. */
ZELNO_EXPORT zelno_options *zelno_options_new(void);
ZELNO_EXPORT void zelno_options_free(zelno_options *options);

/* Sets one option by the name and value a settings file would give ("indent", "auto";
 * "wrap", "72"). Answers 0, or -1 for an unknown name or a missing or malformed value
 * (the option keeps its value); zelno_options_error then tells why. */
ZELNO_EXPORT int zelno_options_set(zelno_options *options, const char *name, const char *value);
/* Reads a settings file. Answers 0, or -1 when it cannot be read. */
ZELNO_EXPORT int zelno_options_load(zelno_options *options, const char *path);
/* The reason the last call on these options failed, or "" after a success. */
ZELNO_EXPORT const char *zelno_options_error(const zelno_options *options);

/* Repairs a document of `size` bytes (null options: the defaults). Null only when memory
 * is exhausted. `name` names the document in messages (null: "input"). */
ZELNO_EXPORT zelno_result *zelno_repair(const zelno_options *options, const char *data, size_t size,
                           const char *name);
/* Repairs the document in a file; a file that cannot be read gives status 2 and a
 * message "cannot-open". */
ZELNO_EXPORT zelno_result *zelno_repair_file(const zelno_options *options, const char *path);
ZELNO_EXPORT void zelno_result_free(zelno_result *result);

/* 0: no warnings or errors; 1: warnings; 2: errors (the document may then have no output
 * unless force-output is set), as the program's exit status. */
ZELNO_EXPORT int zelno_result_status(const zelno_result *result);
/* The printed document (its bytes in the output encoding), and their number in *size
 * when size is not null. Never null; empty when nothing was printed. */
ZELNO_EXPORT const char *zelno_result_output(const zelno_result *result, size_t *size);
/* The report the program would write for the document in the chosen report-format
 * (banner, messages, summary for "text"). */
ZELNO_EXPORT const char *zelno_result_report(const zelno_result *result, size_t *size);
ZELNO_EXPORT unsigned zelno_result_warnings(const zelno_result *result);
ZELNO_EXPORT unsigned zelno_result_errors(const zelno_result *result);
ZELNO_EXPORT size_t zelno_result_message_count(const zelno_result *result);
/* The message at `index` (from 0), or null past the end. Valid while the result is. */
ZELNO_EXPORT const zelno_message *zelno_result_message(const zelno_result *result, size_t index);

/* The command-line program: what `zelno` does with these arguments, answering its exit
 * status. It reads and writes the standard streams and files as the program does. */
ZELNO_EXPORT int zelno_main(int argc, char **argv);

#ifdef __cplusplus
}
#endif

#endif /* LIBZELNO_H */
