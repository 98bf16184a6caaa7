/* repair.c - repairs one document with libzelno.
 *
 *     repair [name=value]... [file]
 *
 * Each name=value argument sets an option as a settings file would ("indent=auto",
 * "wrap=72"); the document is the named file, or standard input when none (or "-") is
 * named. The repaired document goes to standard output, one line per message to standard
 * error as file:line:column: severity: text [code], and the exit status is the result's
 * (0 clean, 1 warnings, 2 errors).
 *
 *     cc repair.c $(pkg-config --cflags --libs zelno) -o repair
 */
#include <libzelno.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char *severity_name(int severity)
{
    switch (severity) {
    case ZELNO_ERROR:
        return "error";
    case ZELNO_WARNING:
        return "warning";
    default:
        return "info";
    }
}

/* Standard input in memory: its bytes and their number, or null when it cannot be read. */
static char *read_all(FILE *in, size_t *size)
{
    size_t used = 0, room = 65536;
    char *data = malloc(room);
    while (data) {
        used += fread(data + used, 1, room - used, in);
        if (used < room)
            break;
        char *more = realloc(data, room * 2);
        if (!more) {
            free(data);
            return NULL;
        }
        data = more;
        room *= 2;
    }
    if (data && ferror(in)) {
        free(data);
        return NULL;
    }
    *size = used;
    return data;
}

int main(int argc, char **argv)
{
    const char *path = NULL;
    zelno_options *options = zelno_options_new();
    if (!options) {
        fputs("repair: out of memory\n", stderr);
        return 2;
    }
    for (int i = 1; i < argc; i++) {
        char *eq = strchr(argv[i], '=');
        if (!eq) {
            path = argv[i];
            continue;
        }
        *eq = '\0'; /* the name ends where the value starts */
        if (zelno_options_set(options, argv[i], eq + 1) != 0) {
            fprintf(stderr, "repair: %s\n", zelno_options_error(options));
            zelno_options_free(options);
            return 2;
        }
    }

    zelno_result *result;
    const char *name;
    if (path && strcmp(path, "-") != 0) {
        result = zelno_repair_file(options, path);
        name = path;
    } else {
        size_t size = 0;
        char *data = read_all(stdin, &size);
        if (!data) {
            fputs("repair: can't read standard input\n", stderr);
            zelno_options_free(options);
            return 2;
        }
        name = "stdin";
        result = zelno_repair(options, data, size, name);
        free(data); /* the result keeps nothing of the input */
    }
    zelno_options_free(options); /* the result does not need the options either */
    if (!result) {
        fputs("repair: out of memory\n", stderr);
        return 2;
    }

    size_t size;
    const char *output = zelno_result_output(result, &size);
    fwrite(output, 1, size, stdout);

    for (size_t i = 0; i < zelno_result_message_count(result); i++) {
        const zelno_message *m = zelno_result_message(result, i);
        if (m->line)
            fprintf(stderr, "%s:%u:%u: %s: %s [%s]\n", name, m->line, m->column,
                    severity_name(m->severity), m->text, m->code);
        else
            fprintf(stderr, "%s: %s: %s [%s]\n", name, severity_name(m->severity), m->text, m->code);
    }

    int status = zelno_result_status(result);
    zelno_result_free(result);
    if (fflush(stdout) != 0)
        return 2;
    return status;
}
