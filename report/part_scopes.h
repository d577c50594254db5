// The scopes a walk opens on its printer: each begins its structure when
// made and ends it when it goes, so a walk that returns early, or a loop
// that breaks, closes what it opened in order, innermost first.
#pragma once

#include <span>
#include <string_view>

#include "report/part_printer.h"

namespace tabrix {

// A part, opened from its row in the part table; the report holds one
// around each part's walk.
class PartScope {
public:
    PartScope(PartPrinter& printer, const PartHeading& part) : m_printer(printer) { m_printer.BeginPart(part); }
    ~PartScope() { m_printer.EndPart(); }
    PartScope(const PartScope&) = delete;
    PartScope& operator=(const PartScope&) = delete;

private:
    PartPrinter& m_printer;
};

class GroupScope {
public:
    GroupScope(PartPrinter& printer, std::string_view key, std::string_view title) : m_printer(printer) {
        m_printer.BeginGroup(key, title);
    }
    ~GroupScope() { m_printer.EndGroup(); }
    GroupScope(const GroupScope&) = delete;
    GroupScope& operator=(const GroupScope&) = delete;

private:
    PartPrinter& m_printer;
};

class ListScope {
public:
    ListScope(PartPrinter& printer, std::string_view key, std::string_view title) : m_printer(printer) {
        m_printer.BeginList(key, title);
    }
    ~ListScope() { m_printer.EndList(); }
    ListScope(const ListScope&) = delete;
    ListScope& operator=(const ListScope&) = delete;

private:
    PartPrinter& m_printer;
};

class ItemScope {
public:
    ItemScope(PartPrinter& printer, std::string_view title) : m_printer(printer) { m_printer.BeginItem(title); }
    ~ItemScope() { m_printer.EndItem(); }
    ItemScope(const ItemScope&) = delete;
    ItemScope& operator=(const ItemScope&) = delete;

private:
    PartPrinter& m_printer;
};

class TableScope {
public:
    TableScope(PartPrinter& printer, std::string_view key, std::string_view title, std::span<const Column> columns)
        : m_printer(printer) {
        m_printer.BeginTable(key, title, columns);
    }
    ~TableScope() { m_printer.EndTable(); }
    TableScope(const TableScope&) = delete;
    TableScope& operator=(const TableScope&) = delete;

private:
    PartPrinter& m_printer;
};

}  // namespace tabrix
