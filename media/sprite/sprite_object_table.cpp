// The sprite object property table, the built-in property list that
// describes sprite objects to the scripting layer, and the groundwork
// objects the track and its sprites answer with: the interface dictionary,
// the track's property list, the table wrapped without a copy and the
// built-in list read into objects. Each is made once, kept in the state
// and retained for every answer.
#include <cstring>

#include "media/sprite/sprite_objects.h"
#include "platform/component_properties.h"

namespace sprt {
namespace {

constexpr uint32_t C(const char (&s)[5]) { return FourCharCode(s); }

// The properties of a sprite object, in the order the scripting layer sees
// them. Flags 10 = readable and writable, 8 = readable, 0x68 = a readable
// object that the caller releases.
constexpr SpritePropertyInfoRecord kObjectProperties[28] = {
    {C("area"), C("hght"), C("long"), 4, 10},  {C("area"), C("widt"), C("long"), 4, 10},
    {C("area"), C("loc "), C("ZXpt"), 4, 10},  {C("area"), C("topl"), C("ZXpt"), 4, 10},
    {C("area"), C("rect"), C("zxrt"), 8, 10},  {C("area"), C("rght"), C("long"), 4, 10},
    {C("area"), C("left"), C("long"), 4, 10},  {C("area"), C("top "), C("long"), 4, 10},
    {C("area"), C("botm"), C("long"), 4, 10},  {C("area"), C("btrt"), C("ZXpt"), 4, 10},
    {C("area"), C("mtrx"), C("matr"), 36, 10}, {C("sprt"), C("hts?"), C("bool"), 1, 10},
    {C("nrml"), C("visi"), C("bool"), 1, 10},  {C("nrml"), C("layr"), C("shor"), 2, 10},
    {C("nrml"), C("nam1"), C("pstr"), 256, 8}, {C("nrml"), C("ID  "), C("ui32"), 4, 8},
    {C("nrml"), C("numb"), C("shor"), 2, 8},   {C("nrml"), C("size"), C("long"), 4, 8},
    {C("imag"), C("imnd"), C("ui32"), 4, 10},  {C("imag"), C("tmod"), C("long"), 4, 10},
    {C("imag"), C("oclr"), C("cRGB"), 6, 10},  {C("objt"), C("tokn"), C("mobj"), 4, 8},
    {C("objt"), C("momy"), C("mobj"), 4, 8},   {C("objt"), C("clas"), C("code"), 4, 8},
    {C("objt"), C("scls"), C("code"), 4, 8},   {C("pnfo"), C("list"), C("gwdt"), 4, 0x68},
    {C("intf"), C("iall"), C("gwdr"), 4, 0x68}, {C("intf"), C("iprp"), C("gwdr"), 4, 0x68},
};

// The same properties as the scripting layer reads them. It differs from
// the table where the layer's names differ ('nrml'/'hts?', 'name', the
// image index as 'long') and leaves out the interface rows.
constexpr char kObjectMetaData[] = R"(
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
  <key>ObjectMetaData</key>
  <dict>
    <key>version</key>
    <integer>1</integer>
    <key>Properties</key>
    <array>
      <dict>
        <key>Name</key><string>Height</string>
        <key>Class</key><string>area</string>
        <key>ID</key><string>hght</string>
        <key>DataType</key><string>long</string>
      </dict>
      <dict>
        <key>Name</key><string>Width</string>
        <key>Class</key><string>area</string>
        <key>ID</key><string>widt</string>
        <key>DataType</key><string>long</string>
      </dict>
      <dict>
        <key>Name</key><string>Location</string>
        <key>Class</key><string>area</string>
        <key>ID</key><string>loc </string>
        <key>DataType</key><string>ZXpt</string>
      </dict>
      <dict>
        <key>Name</key><string>TopLeft</string>
        <key>Class</key><string>area</string>
        <key>ID</key><string>topl</string>
        <key>DataType</key><string>ZXpt</string>
      </dict>
      <dict>
        <key>Name</key><string>Rectangle</string>
        <key>Class</key><string>area</string>
        <key>ID</key><string>rect</string>
        <key>DataType</key><string>zxrt</string>
      </dict>
      <dict>
        <key>Name</key><string>Right</string>
        <key>Class</key><string>area</string>
        <key>ID</key><string>rght</string>
        <key>DataType</key><string>long</string>
      </dict>
      <dict>
        <key>Name</key><string>Left</string>
        <key>Class</key><string>area</string>
        <key>ID</key><string>left</string>
        <key>DataType</key><string>long</string>
      </dict>
      <dict>
        <key>Name</key><string>Top</string>
        <key>Class</key><string>area</string>
        <key>ID</key><string>top </string>
        <key>DataType</key><string>long</string>
      </dict>
      <dict>
        <key>Name</key><string>Bottom</string>
        <key>Class</key><string>area</string>
        <key>ID</key><string>botm</string>
        <key>DataType</key><string>long</string>
      </dict>
      <dict>
        <key>Name</key><string>BottomRight</string>
        <key>Class</key><string>area</string>
        <key>ID</key><string>btrt</string>
        <key>DataType</key><string>ZXpt</string>
      </dict>
      <dict>
        <key>Name</key><string>Matrix</string>
        <key>Class</key><string>area</string>
        <key>ID</key><string>mtrx</string>
        <key>DataType</key><string>matr</string>
      </dict>
      <dict>
        <key>Name</key><string>Visible</string>
        <key>Class</key><string>nrml</string>
        <key>ID</key><string>visi</string>
        <key>DataType</key><string>bool</string>
      </dict>
      <dict>
        <key>Name</key><string>CanBeHitTested</string>
        <key>Class</key><string>nrml</string>
        <key>ID</key><string>hts?</string>
        <key>DataType</key><string>bool</string>
      </dict>
      <dict>
        <key>Name</key><string>Layer</string>
        <key>Class</key><string>nrml</string>
        <key>ID</key><string>layr</string>
        <key>DataType</key><string>shor</string>
      </dict>
      <dict>
        <key>Name</key><string>Name</string>
        <key>Class</key><string>nrml</string>
        <key>ID</key><string>name</string>
        <key>DataType</key><string>pstr</string>
        <key>CanWrite</key><false/>
      </dict>
      <dict>
        <key>Name</key><string>UniqueID</string>
        <key>Class</key><string>nrml</string>
        <key>ID</key><string>ID  </string>
        <key>DataType</key><string>ui32</string>
        <key>CanWrite</key><false/>
      </dict>
      <dict>
        <key>Name</key><string>Number</string>
        <key>Class</key><string>nrml</string>
        <key>ID</key><string>numb</string>
        <key>DataType</key><string>shor</string>
        <key>CanWrite</key><false/>
      </dict>
      <dict>
        <key>Name</key><string>Size</string>
        <key>Class</key><string>nrml</string>
        <key>ID</key><string>size</string>
        <key>DataType</key><string>long</string>
        <key>CanWrite</key><false/>
      </dict>
      <dict>
        <key>Name</key><string>ImageIndex</string>
        <key>Class</key><string>imag</string>
        <key>ID</key><string>imnd</string>
        <key>DataType</key><string>long</string>
      </dict>
      <dict>
        <key>Name</key><string>TransferMode</string>
        <key>Class</key><string>imag</string>
        <key>ID</key><string>tmod</string>
        <key>DataType</key><string>long</string>
      </dict>
      <dict>
        <key>Name</key><string>OpColor</string>
        <key>Class</key><string>imag</string>
        <key>ID</key><string>oclr</string>
        <key>DataType</key><string>cRGB</string>
      </dict>
      <dict>
        <key>Name</key><string>ObjectToken</string>
        <key>Class</key><string>objt</string>
        <key>ID</key><string>tokn</string>
        <key>DataType</key><string>mobj</string>
        <key>CanWrite</key><false/>
      </dict>
      <dict>
        <key>Name</key><string>Parent</string>
        <key>Class</key><string>objt</string>
        <key>ID</key><string>momy</string>
        <key>DataType</key><string>mobj</string>
        <key>CanWrite</key><false/>
      </dict>
      <dict>
        <key>Name</key><string>ObjectClass</string>
        <key>Class</key><string>objt</string>
        <key>ID</key><string>clas</string>
        <key>DataType</key><string>code</string>
        <key>CanWrite</key><false/>
      </dict>
      <dict>
        <key>Name</key><string>ObjectSubClass</string>
        <key>Class</key><string>objt</string>
        <key>ID</key><string>scls</string>
        <key>DataType</key><string>code</string>
        <key>CanWrite</key><false/>
      </dict>
      <dict>
        <key>Name</key><string>InfoList</string>
        <key>Class</key><string>pnfo</string>
        <key>ID</key><string>list</string>
        <key>DataType</key><string>gwdt</string>
        <key>CanWrite</key><false/>
        <key>ValueMustBeReleased</key><true/>
        <key>ValueIsGWTypeRef</key><true/>
      </dict>
    </array>
  </dict>
</dict>
</plist>
)";

// Raw string starts with a line break, which is not part of the document.
constexpr const char* kObjectMetaDataStart = kObjectMetaData + 1;
constexpr Size kObjectMetaDataLength = sizeof kObjectMetaData - 2;

}  // namespace

const char* ObjectMetaDataText(Size* outLength) {
    if (outLength != nullptr) *outLength = kObjectMetaDataLength;
    return kObjectMetaDataStart;
}

const SpritePropertyInfoRecord* FindObjectProperty(OSType propertyClass, OSType id) {
    for (const SpritePropertyInfoRecord& row : kObjectProperties) {
        if (row.propertyClass == propertyClass && row.id == id) return &row;
    }
    return nullptr;
}

OSErr InterfaceEntry(SpriteHandlerState* s, OSType id, uint32_t* outObject) {
    if (id != kIdInterfaceAll && id != kIdInterfaceProperties && id != kIdInterfaceMessages) {
        return ErrUnknownProperty;
    }
    if (s->interfaceDictionary == DictionaryObject::None) {
        if (OSErr e = ScriptInfoDictionaryMake(&s->interfaceDictionary, s->self, s->base, 0); e != 0) return e;
    }
    GWObject answer = AsObject(s->interfaceDictionary);
    if (id != kIdInterfaceAll) {
        answer = DictionaryLookupUtf8(s->interfaceDictionary, id == kIdInterfaceProperties ? "Properties" : "Messages");
        if (answer == GWObject::None) return ErrUnknownProperty;
    }
    *outObject = static_cast<uint32_t>(ObjectRetain(answer));
    return 0;
}

OSErr TrackPropertyList(SpriteHandlerState* s, uint32_t* outObject) {
    if (s->propertyList == DataObject::None) {
        uint32_t baseList = 0;
        if (OSErr e = ComponentGetProperty(s->base, kClassPropertyInfo, kIdPropertyList, 4, &baseList, nullptr); e != 0) {
            return e;
        }
        const DataObject base = static_cast<DataObject>(baseList);
        Size count = 0;
        const uint8_t* bytes = DataObjectBytes(base, &count);
        Handle list = nullptr;
        OSErr e = HandleFromBytes(bytes, &list, count);
        ObjectRelease(base);
        if (e != 0) return e;
        AppendTrackPropertyRecords(s, list);
        s->propertyList = DataObjectCreate(kGWAllocatorDefault, *list, HandleGetSize(list));
        HandleFree(list);
        if (s->propertyList == DataObject::None) return ErrOutOfMemory;
    }
    *outObject = static_cast<uint32_t>(ObjectRetain(s->propertyList));
    return 0;
}

OSErr SpriteObjectPropertyList(SpriteHandlerState* s, uint32_t* outObject) {
    if (s->objectTable == DataObject::None) {
        s->objectTable =
            DataObjectCreateNoCopy(kGWAllocatorDefault, kObjectProperties, sizeof kObjectProperties, kGWAllocatorNull);
        if (s->objectTable == DataObject::None) return ErrOutOfMemory;
    }
    *outObject = static_cast<uint32_t>(ObjectRetain(s->objectTable));
    return 0;
}

OSErr SpriteObjectMetaData(SpriteHandlerState* s, OSType id, uint32_t* outObject) {
    if (s->objectMetaData == GWObject::None) {
        const DataObject text =
            DataObjectCreateNoCopy(kGWAllocatorDefault, kObjectMetaDataStart, kObjectMetaDataLength, kGWAllocatorNull);
        if (text == DataObject::None) return ErrOutOfMemory;
        const OSErr e = ScriptPropertyListParse(text, &s->objectMetaData);
        ObjectRelease(text);
        if (e != 0) return e;
    }
    GWObject answer = s->objectMetaData;
    if (id == kIdInterfaceProperties) {
        // The descriptions sit under the list's one top entry.
        const DictionaryObject top = AsDictionaryObject(DictionaryLookupUtf8(AsDictionaryObject(answer), "ObjectMetaData"));
        answer = DictionaryLookupUtf8(top, "Properties");
        if (answer == GWObject::None) return ErrUnknownProperty;
    }
    *outObject = static_cast<uint32_t>(ObjectRetain(answer));
    return 0;
}

void ReleaseKeptObjects(SpriteHandlerState* s) {
    ObjectRelease(s->propertyList);
    ObjectRelease(s->objectTable);
    ObjectRelease(s->interfaceDictionary);
    ObjectRelease(s->objectMetaData);
    s->propertyList = s->objectTable = DataObject::None;
    s->interfaceDictionary = DictionaryObject::None;
    s->objectMetaData = GWObject::None;
}

}  // namespace sprt
