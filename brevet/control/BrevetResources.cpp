// The module's resources. They live in sections of their own, so that hosts and tools read them
// from the file (type library, version, strings) without loading the module.
#include "brevet/control/BrevetResources.h"

#include <nlohmann/json.hpp>

#include "platform/com/ModuleResource.h"

namespace {

// LoadTypeLib reads this type library description from the module's file at registration. Its
// guids must equal the constants in BrevetIds.h, and each member id must equal its EBrevetDispId,
// with -552 as the standard about-box id.
BREVET_RESOURCE(".rsrc.typelib.1")
const char kTypeLib[] = R"({
  "name": "BrevetLib",
  "guid": "{92091AC0-9FC9-4D3F-B480-2782D3DAB794}",
  "version": "1.0",
  "lcid": 0,
  "help": "Brevet ActiveX 控件模块",
  "types": [
    {"kind": "dispinterface", "name": "_DBrevet", "guid": "{2DEADF02-2360-45C6-B896-4AC284222EEF}",
     "help": "Brevet Control 的调度接口",
     "members": [
       {"kind": "property", "name": "ticketXmlData", "id": 0, "type": "BSTR"},
       {"kind": "property", "name": "templetXml", "id": 1, "type": "BSTR"},
       {"kind": "property", "name": "PageBottomPadding", "id": 6, "type": "short"},
       {"kind": "property", "name": "Scale", "id": 8, "type": "short"},
       {"kind": "method", "name": "ShowTicket", "id": 2, "type": "void", "help": "方法ShowTicket"},
       {"kind": "method", "name": "AboutBox", "id": -552, "type": "void"},
       {"kind": "method", "name": "Print", "id": 4, "type": "void", "help": "方法Print"},
       {"kind": "method", "name": "TestLocalFile", "id": 5, "type": "void", "help": "方法TestLocalFile"},
       {"kind": "method", "name": "PrintTicket", "id": 7, "type": "void", "help": "方法PrintTicket"}
     ]},
    {"kind": "dispinterface", "name": "_DBrevetEvents", "guid": "{2E18FFE8-F1A9-4F3B-BEE2-2FB94580DD61}",
     "help": "Brevet Control 的事件接口", "members": []},
    {"kind": "coclass", "name": "Brevet", "guid": "{B3BB71A4-28D1-4B96-8BB3-79692BACA0EC}",
     "help": "Brevet Control", "flags": ["cancreate", "control"],
     "interfaces": [{"name": "_DBrevet", "default": true},
                    {"name": "_DBrevetEvents", "default": true, "source": true}]}
  ]
})";

// Keys are resource ids written as text. Id 1 and id 2 are the type names the two factories
// register, and id 200 is the property page caption.
BREVET_RESOURCE(".rsrc.strings.1")
const char kStrings[] = R"({
  "1": "Corvane Brevet Control",
  "2": "Brevet Property Page",
  "200": "常规"
})";

// BREVET_VERSION must expand to a string literal. Adjacent literals join, so the version ends up
// inside the quotes of both fields.
BREVET_RESOURCE(".rsrc.version.1")
const char kVersion[] = R"({
  "FileVersion": ")" BREVET_VERSION R"(",
  "ProductVersion": ")" BREVET_VERSION R"(",
  "FileDescription": "Brevet票据WEB套打控件",
  "ProductName": "Brevet票据WEB套打控件",
  "CompanyName": "Corvane",
  "InternalName": "Brevet",
  "OriginalFilename": "libbrevet.so"
})";

// The XPM header gives width, height, colour count and characters per pixel, and the rows that
// follow must match those counts. BrevetIconXpm(false) returns this text.
BREVET_RESOURCE(".rsrc.icon.1")
const char kIcon[] = R"(/* XPM */
static const char* brevet_icon[] = {
"32 32 4 1",
"# c #000080",
"r c #C00000",
"- c #808080",
". c #FFFFFF",
"################################",
"################################",
"##rrrrrrrrrrrrrrrrrrrrrrrrrrrr##",
"##rrrrrrrrrrrrrrrrrrrrrrrrrrrr##",
"##rrrrrrrrrrrrrrrrrrrrrrrrrrrr##",
"##rrrrrrrrrrrrrrrrrrrrrrrrrrrr##",
"##rrrrrrrrrrrrrrrrrrrrrrrrrrrr##",
"##rrrrrrrrrrrrrrrrrrrrrrrrrrrr##",
"##rrrrrrrrrrrrrrrrrrrrrrrrrrrr##",
"##rrrrrrrrrrrrrrrrrrrrrrrrrrrr##",
"##............................##",
"##............................##",
"##..------------------------..##",
"##............................##",
"##............................##",
"##............................##",
"##..------------------------..##",
"##............................##",
"##............................##",
"##............................##",
"##..------------------------..##",
"##............................##",
"##............................##",
"##............................##",
"##..------------------------..##",
"##............................##",
"##............................##",
"##............................##",
"##..------------------------..##",
"##............................##",
"################################",
"################################"
};)";

// BrevetIconXpm(true) returns this text, with sixteen rows of sixteen characters.
BREVET_RESOURCE(".rsrc.smallicon.1")
const char kSmallIcon[] = R"(/* XPM */
static const char* brevet_small_icon[] = {
"16 16 4 1",
"# c #000080",
"r c #C00000",
"- c #808080",
". c #FFFFFF",
"################",
"#rrrrrrrrrrrrrr#",
"#rrrrrrrrrrrrrr#",
"#rrrrrrrrrrrrrr#",
"#rrrrrrrrrrrrrr#",
"#.------------.#",
"#..............#",
"#.------------.#",
"#..............#",
"#.------------.#",
"#..............#",
"#.------------.#",
"#..............#",
"#.------------.#",
"#..............#",
"################"
};)";

// This is the toolbox image registered as IDB_BREVET: sixteen wide and fifteen rows high, matching
// its header.
BREVET_RESOURCE(".rsrc.bitmap.1")
const char kToolboxBitmap[] = R"(/* XPM */
static const char* brevet_toolbox[] = {
"16 15 4 1",
"# c #000080",
"r c #C00000",
"- c #808080",
". c #FFFFFF",
"################",
"#rrrrrrrrrrrrrr#",
"#rrrrrrrrrrrrrr#",
"#rrrrrrrrrrrrrr#",
"#rrrrrrrrrrrrrr#",
"#.------------.#",
"#..............#",
"#.------------.#",
"#..............#",
"#.------------.#",
"#..............#",
"#.------------.#",
"#..............#",
"#.------------.#",
"################"
};)";

}  // namespace

// The table is parsed on the first call only. The contains check comes first because operator[] on
// a const json needs the key to exist. For example, id 200 looks up key "200" and returns the
// caption, while id 3 returns an empty string.
std::string BrevetString(int id) {
  static const nlohmann::json table = nlohmann::json::parse(kStrings);
  const std::string key = std::to_string(id);
  return table.contains(key) ? table[key].get<std::string>() : std::string();
}

const char* BrevetIconXpm(bool small) { return small ? kSmallIcon : kIcon; }
const char* BrevetToolboxBitmapXpm() { return kToolboxBitmap; }
// Any address inside the module would do; CBrevetApp passes this one to ModulePathOf to find the
// module's file.
const void* BrevetResourceAnchor() { return kTypeLib; }
