// The part printer of the JSON report: each part an object under its key,
// saying first whether the image has the structure ("present"), a list
// part's list under its list key; fields under the format's names, flags
// and enumerations with their constants' names beside the number. Objects
// that were open when a walk stopped early, or when the document reached
// its ceiling, close with "truncated": true.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/json/json_writer.h"
#include "report/part_printer.h"

namespace tabrix {

class JsonPartPrinter final : public PartPrinter {
public:
    explicit JsonPartPrinter(JsonWriter& json) : m_json(json) {}

    PartPrinter& Only(View view) override { return view == View::Json ? *this : IgnoringPrinter(); }

    bool Stopped() const override { return m_json.Cut(); }
    bool RoomForEntry() override {
        SayPresent();
        return m_json.RoomForEntry() || MarkOpenFramesCut();
    }

    void BeginPart(const PartHeading& part) override;
    void EndPart() override;
    void BeginGroup(std::string_view key, std::string_view title) override;
    void EndGroup() override;
    void BeginList(std::string_view key, std::string_view title) override;
    void EndList() override;
    void BeginItem(std::string_view title) override;
    void EndItem() override;

    void Hex(std::string_view key, uint64_t value, std::string_view remark = {},
             std::string_view label = {}) override;
    void Number(std::string_view key, uint64_t value, std::string_view remark = {}) override;
    void Real(std::string_view key, double value, int decimals) override;
    void Bool(std::string_view key, bool value) override;
    void Text(std::string_view key, std::string_view text) override;
    void ImageText(std::string_view key, std::string_view bytes, std::string_view label = {}) override;
    void ConvertedText(std::string_view key, std::string_view text, std::string_view original) override;
    void KeyedText(std::string_view keyText, std::string_view keyOriginal, std::string_view valueText,
                   std::string_view valueOriginal) override;
    void Bytes(std::string_view key, std::span<const uint8_t> bytes) override;
    void FlagValue(std::string_view key, uint64_t value, const SetFlags& set, std::string_view label) override;
    void EnumValue(std::string_view key, uint64_t value, const NamedValue* entry, std::string_view label) override;
    void Truncated(std::string_view why) override;
    void BeginTable(std::string_view key, std::string_view title, std::span<const Column> columns) override;
    void Row(std::span<const Cell> cells) override;
    void EndTable() override;
    void Cells(std::span<const Column> columns, std::span<const Cell> cells, bool more = false) override;
    void TextBlock(std::string_view key, std::string_view bytes) override;

    void HexWords(std::string_view key, std::span<const uint16_t> words, std::string_view label = {}) override;
    void FileSize(std::string_view key, std::optional<uint32_t> size, std::string_view label = {}) override;
    void Present(bool present) override;
    void GatherRemarks() override;
    void Remarks() override;
    void KeepShape() override;

private:
    // Whether the open part said it is present: until it does, nothing of
    // it but its object is written, and once absent, nothing more, so an
    // absent part stays {"present": false}.
    enum class Presence { Unsaid, Present, Absent };
    Presence m_presence = Presence::Unsaid;
    // "present": true, and a list part's list opened, before the part's
    // first content when the walk did not say.
    void SayPresent();
    // Every object still open was cut short; false.
    bool MarkOpenFramesCut();
    // Texts longer than this are measured against the ceiling before they
    // are written: the entry margin covers any shorter one.
    static constexpr size_t kLongText = 1024;
    // In a list a value stands without its key, and has no room for a
    // second key beside it.
    bool InObject() const { return m_frames.empty() || m_frames.back().object; }
    // key + suffix, as the key of a value beside key's.
    std::string_view KeyWith(std::string_view key, std::string_view suffix);
    struct Frame {
        bool object;
        bool written;  // false: opened after the cut, so nothing was written
        bool truncated = false;
        bool keepShape = false;  // KeepShape: "truncated" always, lists even after the cut
        bool gathering = false;  // GatherRemarks: remarks from m_remarks[remarkStart] on are its own
        size_t remarkStart = 0;
    };
    // Content goes out only while the document is not cut, and never
    // into an absent part.
    bool Open() const { return !m_json.Cut() && m_presence != Presence::Absent; }
    // The key, unless the value stands in a list.
    void Key(std::string_view key);
    void Push(bool object, std::string_view key);
    void Pop();
    // Keeps line as a remark of the field under key, when the open object
    // gathers remarks.
    void Gather(std::string_view key, std::string_view line);
    // An image text under key (in a list, the bare value), replaced where
    // not UTF-8 with key_hex beside it.
    void WriteImageText(std::string_view key, std::string_view bytes);
    // ConvertedText's writing, once the room is known.
    void WriteConvertedText(std::string_view key, std::string_view text, std::string_view original);
    // A cell's value under key, in the open object.
    void CellValue(std::string_view key, const Cell& cell);
    // Room for a value of about size bytes (escaped), besides the entry
    // margin; false cuts the document. A short value of an entry just let
    // in needs no look of its own: the entry's room holds it, so an entry
    // once begun gets its fields.
    bool RoomFor(size_t size);
    // Lets an entry in when one more fits: RoomForEntry, remembered.
    bool AdmitEntry();
    // The document's size when the open entry was let in.
    uint64_t m_admittedAt = UINT64_MAX;
    // Of the entry margin, what an entry's short values may take without
    // a look; the rest is for the closing of what is open.
    static constexpr uint64_t kEntryBudget = 4 * 1024;

    JsonWriter& m_json;
    std::vector<Frame> m_frames;
    // The open list part's list key; empty in other parts.
    std::string m_listKey;
    std::span<const Column> m_columns;
    bool m_tableInList = false;  // a keyless table writing into the list it stands in
    std::string m_scratch;
    // The remarks gathered, for the objects that gather them: each a key and
    // a line, kept in m_remarkText (one buffer, so gathering allocates
    // nothing once it has grown).
    struct GatheredRemark {
        size_t key, keySize, line, lineSize;
    };
    std::vector<GatheredRemark> m_remarks;
    std::string m_remarkText;
    std::string_view RemarkText(size_t at, size_t size) const { return std::string_view(m_remarkText).substr(at, size); }
    // Forgets the remarks from index start on.
    void DropRemarks(size_t start);
};

}  // namespace tabrix
