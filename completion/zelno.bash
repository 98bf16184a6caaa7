# bash completion for zelno and gapline: switches, --option names with their value words,
# file names. Installed as completions/zelno and completions/gapline; tests/check_docs.py
# checks the lists below against `zelno -help-config` and `zelno -help`, and that zelno
# takes every encoding word offered.

# Every configuration option, as name:type (the type words of -help-config; "Tag names"
# written Tag-names). Keep the program's order.
_zelno_options='indent-spaces:Integer wrap:Integer wrap-attributes:Boolean
wrap-script-literals:Boolean wrap-sections:Boolean wrap-asp:Boolean wrap-jste:Boolean
wrap-php:Boolean literal-attributes:Boolean tab-size:Integer markup:Boolean quiet:Boolean
zelno-mark:Boolean indent:AutoBool indent-attributes:Boolean hide-endtags:Boolean
input-xml:Boolean output-xml:Boolean output-xhtml:Boolean output-html:Boolean
add-xml-pi:Boolean add-xml-decl:Boolean assume-xml-procins:Boolean raw:Boolean
uppercase-tags:Boolean uppercase-attributes:Boolean bare:Boolean clean:Boolean
logical-emphasis:Boolean word-2000:Boolean drop-empty-paras:Boolean drop-font-tags:Boolean
drop-proprietary-attributes:Boolean enclose-text:Boolean enclose-block-text:Boolean
alt-text:String add-xml-space:Boolean fix-bad-comments:Boolean split:Boolean
break-before-br:Boolean numeric-entities:Boolean quote-marks:Boolean quote-nbsp:Boolean
quote-ampersand:Boolean write-back:Boolean keep-time:Boolean show-warnings:Boolean
error-file:String show-body-only:Boolean slide-style:Name new-inline-tags:Tag-names
new-blocklevel-tags:Tag-names new-empty-tags:Tag-names new-pre-tags:Tag-names
char-encoding:Encoding input-encoding:Encoding output-encoding:Encoding doctype:DocType
fix-backslash:Boolean gnu-emacs:Boolean fix-uri:Boolean lower-literals:Boolean
hide-comments:Boolean indent-cdata:Boolean force-output:Boolean show-errors:Integer
ascii-chars:Boolean join-classes:Boolean join-styles:Boolean escape-cdata:Boolean
repeated-attributes:- output-bom:AutoBool report-format:Format html5:AutoBool
fragment:String show-tree:Boolean output-file:String'

# The switches of zelno (single letters may also be combined, as in -imu).
_zelno_switches='-xml -asxml -asxhtml -ashtml -indent -omit -upper -clean -bare -raw -ascii
-latin1 -utf8 -iso2022 -mac -win1252 -numeric -modify -change -update -errors -quiet -slides
-help -h -? -help-config -show-config -config -file -f -wrap -w -version -v
-i -o -u -c -b -n -m -e -q'

# Switches that start with "--" but are not configuration options.
_zelno_long_switches='--help --help-config --show-config --version --file'

# The value words of each option type.
_zelno_values() {
    case $1 in
    Boolean) echo 'yes no' ;;
    AutoBool) echo 'auto yes no' ;;
    # zelno's seven words, then the names of the Encoding Standard's encodings that it reads
    # (any of the standard's labels is taken; these are the common ones).
    Encoding) echo 'ascii latin1 raw utf8 iso2022 mac win1252
        utf-8 shift_jis euc-jp iso-2022-jp euc-kr gbk gb18030 big5 koi8-r koi8-u ibm866
        iso-8859-2 iso-8859-3 iso-8859-4 iso-8859-5 iso-8859-6 iso-8859-7 iso-8859-8
        iso-8859-8-i iso-8859-10 iso-8859-13 iso-8859-14 iso-8859-15 iso-8859-16 macintosh
        x-mac-cyrillic windows-874 windows-1250 windows-1251 windows-1252 windows-1253
        windows-1254 windows-1255 windows-1256 windows-1257 windows-1258 utf-16be utf-16le
        x-user-defined' ;;
    DocType) echo 'auto omit strict loose transitional' ;;
    -) echo 'keep-first keep-last' ;;
    Format) echo 'text json sarif' ;;
    esac
}

_zelno_files() {
    compopt -o filenames 2>/dev/null
    local IFS=$'\n'
    COMPREPLY=($(compgen -f -- "$1"))
}

_zelno() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev= i
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    # After "--" every word is a file name.
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == -- ]]; then
            _zelno_files "$cur"
            return
        fi
    done

    # The value of the word before.
    case $prev in
    -config | -f | -file | --file | --error-file | --output-file)
        _zelno_files "$cur"
        return ;;
    -wrap | --wrap | -w)
        return ;;
    --?*)
        local row name=${prev#--}
        for row in $_zelno_options; do
            if [[ ${row%%:*} == "${name,,}" ]]; then
                local words
                words=$(_zelno_values "${row#*:}")
                [[ -n $words ]] && COMPREPLY=($(compgen -W "$words" -- "$cur"))
                return
            fi
        done ;;
    esac

    case $cur in
    --*)
        local row names=$_zelno_long_switches
        for row in $_zelno_options; do
            names+=" --${row%%:*}"
        done
        COMPREPLY=($(compgen -W "$names" -- "$cur")) ;;
    -*)
        COMPREPLY=($(compgen -W "$_zelno_switches" -- "$cur")) ;;
    *)
        _zelno_files "$cur" ;;
    esac
}

_gapline() {
    local cur=${COMP_WORDS[COMP_CWORD]} i
    COMPREPLY=()
    # After "--" every word is a file name.
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == -- ]]; then
            _zelno_files "$cur"
            return
        fi
    done
    case $cur in
    -*) COMPREPLY=($(compgen -W '-t4 -t8 -crlf -lf -unix -cf -tabs -help --help -h --' -- "$cur")) ;;
    *) _zelno_files "$cur" ;;
    esac
}

complete -F _zelno zelno
complete -F _gapline gapline
