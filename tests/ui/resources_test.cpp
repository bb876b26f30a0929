/* The resources of the build's edition as the program loads them: the two
 * dialog templates control by control, the menu, the language tags, the
 * icon groups, the manifest, and the dialog font a created dialog gets. */
#include <windows.h>
#include <commctrl.h>
#include <stdint.h>
#include <ctype.h>
#include <string.h>

#include <algorithm>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/resources/resource.h"

namespace {

#ifdef TAVRIX_EDITION_JA
// Language identifier of Japanese: primary language 0x11 with sublanguage 1, which is 1 << 10 |
// 0x11 = 0x411.
const WORD EDITION_LANGUAGE = 0x411;
const char16_t *const FONT_NAME = u"ＭＳ Ｐゴシック";
const char16_t *const OPERATION = u"操作";
const char16_t *const PARAMETERS = u"ﾊﾟﾗﾒｰﾀ";
const char16_t *const ABOUT_CAPTION = u"ﾊﾞｰｼﾞｮﾝ情報";
// In pairs, one for each pop-up: its title at 2 * popup and its last command at 2 * popup + 1. The
// menu test relies on this order.
const char16_t *const MENU_TEXTS[6] = {u"ﾌｧｲﾙ(&F)",          u"終了(&X)   Alt+F4",
                                       u"ｵﾌﾟｼｮﾝ(&P)",        u"常に手前に表示(&T)",
                                       u"ﾍﾙﾌﾟ(&H)",          u"ﾊﾞｰｼﾞｮﾝ情報(&V)"};
// Kept out of MENU_TEXTS because it is an extra entry in the first pop-up and would break the
// pairing there.
const char16_t *const MENU_CHECK = u"ﾌｧｲﾙのﾁｪｯｸ(&C)...";
#else
// The neutral language with sublanguage 2, the system default: 2 << 10 = 0x800.
const WORD EDITION_LANGUAGE = 0x800;
const char16_t *const FONT_NAME = u"Arial";
const char16_t *const OPERATION = u"Operation";
const char16_t *const PARAMETERS = u"Parameters";
const char16_t *const ABOUT_CAPTION = u"Version information";
const char16_t *const MENU_TEXTS[6] = {u"&File",    u"e&Xit   Alt+F4", u"O&ptions",
                                       u"Always display on &top", u"&Help",
                                       u"&Version information"};
const char16_t *const MENU_CHECK = u"&Check files...";
#endif

/* Predefined control classes as ordinals in a template. */
const int BUTTON = 0x80, EDIT = 0x81, STATIC = 0x82, COMBOBOX = 0x85;

// A cursor over the bytes of one resource, which it borrows and does not free. Once failed is set
// it stays set until resource_bytes fills the reader again, so a parser can read on and check it
// once at the end.
struct reader {
    const uint8_t *data;
    size_t size;
    size_t at;
    bool failed;
};

// The next 16 bits. A read past the end gives 0, sets failed and leaves the position where it was.
// The copy goes through memcpy because the position need not be aligned for the type.
uint16_t word(reader *r)
{
    uint16_t value = 0;
    if (r->at + 2 > r->size) {
        r->failed = true;
    } else {
        memcpy(&value, r->data + r->at, 2);
        r->at += 2;
    }
    return value;
}

uint32_t dword(reader *r)
{
    // The low half is read in a statement of its own: the operands of | have no fixed order of
    // evaluation, and each read moves the position. The bytes 01 00 FF FF give 0xFFFF0001.
    uint32_t low = word(r);
    return low | (uint32_t)word(r) << 16;
}

// Reads up to and including the terminating zero, so the position ends on the field after it.
// Cut-off data ends the loop too, as word then gives 0.
std::u16string string(reader *r)
{
    std::u16string text;
    for (uint16_t c = word(r); c != 0 && !r->failed; c = word(r))
        text += (char16_t)c;
    return text;
}

/* A name or an ordinal: ordinal -1 when it is a string. */
void name_or_ordinal(reader *r, int *ordinal, std::u16string *text)
{
    // Three cases: 0xFFFF announces an ordinal in the next word, 0 means that nothing is named
    // (ordinal -1, empty text), and anything else is already the first character of a string.
    uint16_t first = word(r);
    *ordinal = -1;
    text->clear();
    if (first == 0xFFFF) {
        *ordinal = word(r);
    } else if (first != 0) {
        // Goes back over that first character, so that string reads it again as part of the text.
        r->at -= 2;
        *text = string(r);
    }
}

// Moves up to the next multiple of four, counted from the start of the resource: 45 becomes 48,
// and 48 stays. The result may lie past the end, where the next read sets failed.
void align(reader *r)
{
    r->at = (r->at + 3) & ~(size_t)3;
}

// One control of a template, in a form common to both template formats. The class and the text are
// each either an ordinal or a string; the ordinal is -1 when it is not used.
struct control {
    int id;
    int class_ordinal;
    std::u16string class_name;
    int text_ordinal;
    std::u16string text;
    int x, y, w, h;
    uint32_t style;
    uint32_t ex_style;
};

// A parsed template of either format. The numeric font fields are -1 where the template does not
// carry them; a plain template has a point size and a face name, but no weight, italic or
// character set.
struct dialog {
    bool extended;
    uint32_t style, ex_style;
    int w, h;
    int menu;
    std::u16string caption;
    int point_size, weight, italic, charset;
    std::u16string font;
    std::vector<control> controls;
};

// Points the reader at a resource of the running test program itself (module NULL). When the
// resource is missing, the reader is left failed with size 0, so later reads give 0. The bytes
// belong to the loaded module and need no release.
bool resource_bytes(LPCSTR type, int id, reader *r)
{
    HRSRC found = FindResourceA(NULL, MAKEINTRESOURCEA(id), type);
    HGLOBAL loaded = found ? LoadResource(NULL, found) : NULL;
    r->data = loaded ? (const uint8_t *)LockResource(loaded) : NULL;
    r->size = found ? SizeofResource(NULL, found) : 0;
    r->at = 0;
    r->failed = r->data == NULL;
    return !r->failed;
}

// Fills d from a dialog template, false when the resource is missing or ends too early. Controls
// are appended, so d should start out empty.
bool parse_dialog(int id, dialog *d)
{
    reader r;
    if (!resource_bytes(RT_DIALOG, id, &r))
        return false;
    std::u16string menu_name, class_name;
    int class_ordinal;
    uint16_t count;
    // An extended template starts with the words 1 and 0xFFFF; a plain one starts with its style.
    // The test may use up one or two words, which is why the plain branch goes back to 0.
    d->extended = word(&r) == 1 && word(&r) == 0xFFFF;
    if (d->extended) {
        dword(&r); /* help id */
        // The extended format stores the extended style before the style, the plain format after
        // it. The same holds for each control below.
        d->ex_style = dword(&r);
        d->style = dword(&r);
    } else {
        r.at = 0;
        d->style = dword(&r);
        d->ex_style = dword(&r);
    }
    count = word(&r);
    // The dialog's x and y are read just to get past them.
    word(&r);
    word(&r);
    d->w = (int16_t)word(&r);
    d->h = (int16_t)word(&r);
    name_or_ordinal(&r, &d->menu, &menu_name);
    name_or_ordinal(&r, &class_ordinal, &class_name);
    d->caption = string(&r);
    d->point_size = d->weight = d->italic = d->charset = -1;
    // The font fields are present only with this style bit. Reading them without it would take the
    // first control's bytes for a font.
    if (d->style & DS_SETFONT) {
        d->point_size = word(&r);
        if (d->extended) {
            d->weight = word(&r);
            // Two bytes in one word, italic in the low one: 0x0100 gives italic 0 and character
            // set 1, which is DEFAULT_CHARSET.
            uint16_t italic_and_charset = word(&r);
            d->italic = italic_and_charset & 0xFF;
            d->charset = italic_and_charset >> 8;
        }
        d->font = string(&r);
    }
    // Stopping at the first failure keeps a wrong count from adding controls made of zeros.
    for (uint16_t i = 0; i < count && !r.failed; i++) {
        control c;
        // Each control starts on a four-byte boundary, while the strings before it can end on any
        // even offset.
        align(&r);
        if (d->extended) {
            // The control's help id, a field the plain format lacks.
            dword(&r);
            c.ex_style = dword(&r);
            c.style = dword(&r);
        } else {
            c.style = dword(&r);
            c.ex_style = dword(&r);
        }
        c.x = (int16_t)word(&r);
        c.y = (int16_t)word(&r);
        c.w = (int16_t)word(&r);
        c.h = (int16_t)word(&r);
        // The id has 32 bits in the extended format and 16 in the plain one. Both are
        // sign-extended, so 0xFFFF in a plain template becomes -1, the id the about box's rows
        // expect for its unnamed controls.
        c.id = d->extended ? (int)(int32_t)dword(&r) : (int)(int16_t)word(&r);
        name_or_ordinal(&r, &c.class_ordinal, &c.class_name);
        name_or_ordinal(&r, &c.text_ordinal, &c.text);
        r.at += word(&r);
        d->controls.push_back(c);
    }
    return !r.failed;
}

std::string narrow(const std::u16string &text)
{
    std::string out;
    for (char16_t c : text) {
        char piece[8];
        if (c < 0x80)
            out += (char)c;
        else {
            snprintf(piece, sizeof piece, "\\u%04x", (unsigned)c);
            out += piece;
        }
    }
    return out;
}

/* A control's class by name, upper case: a template may name a predefined
 * class by its ordinal or by its name. */
std::string class_of(int ordinal, const std::u16string &name)
{
    // In the order of the ordinals from 0x80 to 0x85, so that 0x82 picks entry 2, STATIC. An
    // ordinal of -1 with an empty name is how the expected rows stand for the progress bar.
    const char *names[6] = {"BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR", "COMBOBOX"};
    std::string text;
    if (ordinal >= 0x80 && ordinal <= 0x85)
        text = names[ordinal - 0x80];
    else if (ordinal == -1 && name.empty())
        text = "MSCTLS_PROGRESS32";
    else
        for (char c : narrow(name))
            text += (char)toupper((unsigned char)c);
    return text;
}

// One row of an expected table. WS_CHILD and WS_VISIBLE are left out of style, since
// expect_controls adds them to every row.
struct expected_control {
    int id;
    int class_ordinal; /* -1: the progress bar's class name */
    const char16_t *text;
    int x, y, w, h;
    uint32_t style;
    uint32_t ex_style;
};

// Compares by position, so the order of the rows is checked as well; in a dialog it is also the
// tab order.
void expect_controls(const dialog &d, const std::vector<expected_control> &rows)
{
    // Must come first: the loop indexes both lists with the same i.
    ASSERT_EQ(d.controls.size(), rows.size());
    for (size_t i = 0; i < rows.size(); i++) {
        const expected_control &e = rows[i];
        const control &c = d.controls[i];
        SCOPED_TRACE(testing::Message() << "control " << i << " (id " << e.id << ")");
        EXPECT_EQ(c.id, e.id);
        // Both sides go through class_of, so a class given by name matches a row that gives its
        // ordinal.
        EXPECT_EQ(class_of(c.class_ordinal, c.class_name), class_of(e.class_ordinal, u""));
        EXPECT_EQ(narrow(c.text), narrow(e.text));
        EXPECT_EQ(c.x, e.x);
        EXPECT_EQ(c.y, e.y);
        EXPECT_EQ(c.w, e.w);
        EXPECT_EQ(c.h, e.h);
        EXPECT_EQ(c.style, e.style | WS_CHILD | WS_VISIBLE) << std::hex << c.style;
        EXPECT_EQ(c.ex_style, e.ex_style);
    }
}

TEST(resources, main_dialog_template)
{
    dialog d;
    ASSERT_TRUE(parse_dialog(IDD_MAIN, &d));
    EXPECT_TRUE(d.extended);
    EXPECT_EQ(d.style, (uint32_t)(WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX |
                                  DS_MODALFRAME | DS_CENTER | DS_3DLOOK | DS_SETFONT));
    EXPECT_EQ(d.ex_style, (uint32_t)(WS_EX_ACCEPTFILES | WS_EX_CONTROLPARENT |
                                     WS_EX_NOPARENTNOTIFY));
    EXPECT_EQ(d.w, 231);
    EXPECT_EQ(d.h, 108);
    EXPECT_EQ(d.menu, IDR_MAIN_MENU);
    EXPECT_EQ(narrow(d.caption), "");
    EXPECT_EQ(narrow(d.font), narrow(FONT_NAME));
    EXPECT_EQ(d.point_size, 9);
    EXPECT_EQ(d.weight, FW_NORMAL);
    EXPECT_EQ(d.italic, 0);
    EXPECT_EQ(d.charset, DEFAULT_CHARSET);
    const uint32_t label = WS_GROUP | SS_LEFT;
    expect_controls(
        d, {
               {IDC_PATH1, EDIT, u"", 12, 38, 174, 14, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0},
               {IDC_BROWSE1, BUTTON, u"", 194, 38, 24, 14, WS_TABSTOP | BS_ICON, 0},
               {IDC_PATH2, EDIT, u"", 12, 67, 174, 14, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0},
               {IDC_BROWSE2, BUTTON, u"", 194, 67, 24, 14, WS_TABSTOP | BS_ICON, 0},
               {IDOK, BUTTON, u"", 175, 1, 45, 14, WS_TABSTOP | BS_PUSHBUTTON, 0},
               {IDC_OPERATION, COMBOBOX, u"", 44, 2, 127, 44,
                WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST, 0},
               {IDC_OPERATION_LABEL, STATIC, OPERATION, 11, 4, 31, 8, label, 0},
               {IDC_LABEL1, STATIC, u"L1", 11, 27, 184, 8, label, 0},
               {IDC_LABEL2, STATIC, u"L2", 11, 56, 184, 8, label, 0},
               {IDC_PARAMETERS, BUTTON, PARAMETERS, 3, 17, 224, 72, BS_GROUPBOX, 0},
               {IDC_PROGRESS, -1, u"", 145, 92, 82, 12, 0, WS_EX_STATICEDGE},
               {IDC_STATUS, STATIC, u"", 3, 92, 140, 12, WS_GROUP | SS_CENTER | SS_CENTERIMAGE,
                WS_EX_STATICEDGE},
           });
}

TEST(resources, about_box_template)
{
    dialog d;
    ASSERT_TRUE(parse_dialog(IDD_ABOUT, &d));
    EXPECT_FALSE(d.extended);
    EXPECT_EQ(d.style, (uint32_t)(WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT));
    EXPECT_EQ(d.w, 151);
    EXPECT_EQ(d.h, 57);
    EXPECT_EQ(narrow(d.caption), narrow(ABOUT_CAPTION));
    EXPECT_EQ(narrow(d.font), narrow(FONT_NAME));
    EXPECT_EQ(d.point_size, 9);
    // Stops the test before controls 0 and 2 are indexed below.
    ASSERT_EQ(d.controls.size(), 4u);
    /* The icon control names icon 201 by ordinal. */
    EXPECT_EQ(d.controls[0].text_ordinal, IDI_APP);
    d.controls[0].text_ordinal = -1;
    // The wording of the notice is not checked; with a fixed text in its place the row still
    // checks its position and styles.
    d.controls[2].text = u"(notice)";
    expect_controls(d, {
                           {-1, STATIC, u"", 10, 11, 20, 20, SS_ICON, 0},
                           {IDC_VERSION, STATIC, u"Tavrix", 42, 10, 49, 8, WS_GROUP | SS_LEFT, 0},
                           {-1, STATIC, u"(notice)", 43, 24, 101, 8, WS_GROUP | SS_LEFT, 0},
                           {IDOK, BUTTON, u"OK", 49, 40, 50, 13,
                            WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
                       });
}

/* File holds the check of the files above a separator and Exit; the
 * other two pop-ups one command each. */
TEST(resources, menu_has_three_popups_of_unchecked_commands)
{
    // Walks the menu template word by word in stored order, so each read depends on the ones
    // before it; an entry added to the menu needs its reads added here.
    reader r;
    ASSERT_TRUE(resource_bytes(RT_MENU, IDR_MAIN_MENU, &r));
    EXPECT_EQ(word(&r), 0); /* plain menu template */
    EXPECT_EQ(word(&r), 0);
    const int ids[3] = {IDM_EXIT, IDM_TOPMOST, IDM_ABOUT};
    for (int popup = 0; popup < 3; popup++) {
        SCOPED_TRACE(popup);
        // A pop-up's entry has flags and a title but no id, unlike a command. MF_END marks the
        // last entry of its level, here the third pop-up.
        uint16_t flags = word(&r);
        EXPECT_TRUE(flags & MF_POPUP);
        EXPECT_EQ((flags & MF_END) != 0, popup == 2);
        EXPECT_EQ(narrow(string(&r)), narrow(MENU_TEXTS[2 * popup]));
        if (popup == 0) {
            EXPECT_EQ(word(&r), 0) << "no check mark, not the last";
            EXPECT_EQ(word(&r), IDM_CHECK);
            EXPECT_EQ(narrow(string(&r)), narrow(MENU_CHECK));
            EXPECT_EQ(word(&r), 0) << "a separator: no flags, no id, no text";
            EXPECT_EQ(word(&r), 0);
            EXPECT_EQ(narrow(string(&r)), "");
        }
        uint16_t item_flags = word(&r);
        EXPECT_EQ(item_flags & ~MF_END, 0) << "no check mark, no further flag";
        EXPECT_TRUE(item_flags & MF_END) << "the pop-up's last command";
        EXPECT_EQ(word(&r), ids[popup]);
        EXPECT_EQ(narrow(string(&r)), narrow(MENU_TEXTS[2 * popup + 1]));
    }
    EXPECT_FALSE(r.failed);
    // Everything has been read: a further entry after the last pop-up would leave bytes over.
    EXPECT_EQ(r.at, r.size);
}

BOOL CALLBACK collect_language(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR found)
{
    ((std::vector<WORD> *)found)->push_back(language);
    // TRUE keeps the enumeration going, so a second language of the same resource is collected
    // too.
    return TRUE;
}

TEST(resources, dialogs_and_menu_carry_the_edition_language_tag)
{
    struct row {
        LPCSTR type;
        int id;
    } rows[] = {{RT_DIALOG, IDD_MAIN}, {RT_DIALOG, IDD_ABOUT}, {RT_MENU, IDR_MAIN_MENU}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.id);
        std::vector<WORD> languages;
        EnumResourceLanguagesA(NULL, r.type, MAKEINTRESOURCEA(r.id), collect_language,
                               (LONG_PTR)&languages);
        // Exactly one language: with two, which one loads would depend on the user's language
        // settings.
        ASSERT_EQ(languages.size(), 1u);
        EXPECT_EQ(languages[0], EDITION_LANGUAGE);
    }
}

#pragma pack(push, 2)
// An entry of an icon group as stored in the resource, 14 bytes: 4 + 2 * 2 + 4 + 2. Without the
// packing the DWORD would pad the structure to 16, and every entry after the first would be read
// from the wrong place.
struct icon_group_entry {
    BYTE width, height, colour_count, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

TEST(resources, icon_groups_hold_the_listed_images)
{
    struct row {
        int id;
        const char *images; /* width x height x bits, in any order */
    } rows[] = {
        {IDI_APP, "16x16x4 16x16x8 32x32x4 32x32x8"},
        {IDI_BROWSE, "32x32x4"},
        {IDI_IPS_DOCUMENT, "16x16x4 16x16x8 32x32x4 32x32x8"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.id);
        reader g;
        ASSERT_TRUE(resource_bytes(RT_GROUP_ICON, r.id, &g));
        word(&g);
        EXPECT_EQ(word(&g), 1); /* icons */
        uint16_t count = word(&g);
        std::vector<std::string> images;
        for (uint16_t i = 0; i < count; i++) {
            icon_group_entry entry;
            // Checked before the copy, which goes around the reader's own bounds check.
            ASSERT_LE(g.at + sizeof entry, g.size);
            memcpy(&entry, g.data + g.at, sizeof entry);
            g.at += sizeof entry;
            images.push_back(std::to_string(entry.width) + "x" + std::to_string(entry.height) +
                             "x" + std::to_string(entry.bit_count));
            // The group only lists its images; each one is a resource of its own, found by the id
            // in the entry.
            reader image;
            EXPECT_TRUE(resource_bytes(RT_ICON, entry.id, &image));
        }
        // Sorted as text so that the stored order does not matter; the expected lists above are
        // therefore written in sorted order.
        std::sort(images.begin(), images.end());
        std::string joined;
        for (const std::string &image : images)
            joined += (joined.empty() ? "" : " ") + image;
        EXPECT_EQ(joined, r.images);
    }
    EXPECT_NE(LoadIconA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(IDI_APP)), (HICON)NULL);
}

TEST(resources, manifest_asks_for_common_controls_6_and_system_dpi_awareness)
{
    reader r;
    ASSERT_TRUE(resource_bytes(RT_MANIFEST, 1, &r));
    // The resource has no terminating zero, so the length has to be given.
    std::string manifest((const char *)r.data, r.size);
    EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
              std::string::npos);
    EXPECT_NE(manifest.find(">true</dpiAware>"), std::string::npos);
}

/* The English edition chooses UTF-8 as its ANSI code page; the Japanese one
 * keeps the system's (932 on a Japanese system), in which its texts are
 * stored. The process of this test runs with the same manifest. */
TEST(resources, manifest_chooses_the_code_page_of_the_edition)
{
    reader r;
    ASSERT_TRUE(resource_bytes(RT_MANIFEST, 1, &r));
    std::string manifest((const char *)r.data, r.size);
    const std::string entry = "<activeCodePage "
                              "xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">"
                              "UTF-8</activeCodePage>";
#ifdef TAVRIX_EDITION_JA
    // The element must be missing altogether, whatever its value, for the system's code page to
    // stay in force.
    EXPECT_EQ(manifest.find("activeCodePage"), std::string::npos);
    EXPECT_EQ(GetACP(), 932u);
#else
    EXPECT_NE(manifest.find(entry), std::string::npos);
    // The text above shows what the manifest asks for, this that Windows acted on it.
    EXPECT_EQ(GetACP(), (UINT)CP_UTF8);
#endif
}

// Handles nothing but WM_INITDIALOG, where TRUE lets the system set the focus; other messages get
// the default handling.
INT_PTR CALLBACK plain_dialog_proc(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG;
}

TEST(resources, created_dialogs_use_the_edition_font_at_9_points)
{
    // Registers the progress bar's class. Without it the main dialog could not create that
    // control, and its creation would fail.
    InitCommonControls();
    for (int id : {IDD_MAIN, IDD_ABOUT}) {
        SCOPED_TRACE(id);
        HWND window = CreateDialogParamA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(id), NULL,
                                         plain_dialog_proc, 0);
        ASSERT_NE(window, (HWND)NULL);
        // The font belongs to the dialog, so it is examined before DestroyWindow and not deleted
        // here.
        HFONT font = (HFONT)SendMessageA(window, WM_GETFONT, 0, 0);
        ASSERT_NE(font, (HFONT)NULL);
        LOGFONTW description;
        ASSERT_NE(GetObjectW(font, sizeof description, &description), 0);
        EXPECT_EQ(narrow((const char16_t *)description.lfFaceName), narrow(FONT_NAME));
        HDC screen = GetDC(NULL);
        int pixels_per_inch = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(NULL, screen);
        // A negative height means the height of the characters without internal leading. At 96
        // pixels per inch, 9 points give 9 * 96 / 72 = 12, so -12 is expected; at 120 it is -15.
        EXPECT_EQ(description.lfHeight, -MulDiv(9, pixels_per_inch, 72));
        DestroyWindow(window);
    }
}

} // namespace
