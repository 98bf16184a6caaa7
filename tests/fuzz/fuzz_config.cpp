// libFuzzer target: the configuration reader. The bytes become a configuration file, with
// which a fixed sample page is processed from a file in a scratch folder.
#include "fuzz_support.h"

namespace {

const char SamplePage[] =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n"
    "<html><head><title>Sample</title><style>p { color: red }</style>\n"
    "<script>if (a < b) x = \"</p>\";</script></head>\n"
    "<body bgcolor=white><h1 align=center>Head\xe9</h1>\n"
    "<p>One &amp; two &nbsp; &quot;three&quot; &#8364; &bogus; <b><i>bold</b> italic</i>\n"
    "<font color=red size=+1>red</font><center>centred</center>\n"
    "<ul><li>one<li>two<dl><dt>term<dd>definition</dl></ul>\n"
    "<table border=1><tr><td>a<td>b<tr><th>c</table>\n"
    "<pre>\tpre  formatted\n  text</pre>\n"
    "<blockquote><blockquote>quoted</blockquote></blockquote>\n"
    "<form><select><option>x<option selected>y</select><textarea>t</textarea></form>\n"
    "<a href=\"a b.html\" name=n1>link</a><a name=n1>again</a><img src=x.png>\n"
    "<!-- a comment -- with dashes --><?php echo 1; ?><% asp %>\n"
    "<x-custom>custom</x-custom><p>para<p>\n"
    "<![CDATA[ data ]]></body></html>\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A "/" starts a comment in a configuration file, so no option value can hold one:
    // without it no error file or written-back file can leave the scratch folder.
    if (memchr(data, '/', size))
        return 0;
    int back = fuzz::EnterScratch();
    fuzz::WriteFile("zelno.conf", data, size);
    fuzz::WriteFile("page.html", (const uint8_t *)SamplePage, sizeof SamplePage - 1);
    fuzz::RunZelno({"zelno", "-config", "zelno.conf", "page.html"});
    fuzz::LeaveScratch(back);
    return 0;
}
