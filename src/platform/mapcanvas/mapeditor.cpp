/*
 * Edits one part of one shape by keeping snapshots of all its parts, with fpos marking the current
 * one. A change copies the parts, alters the copy, writes it back with setparts() and records the
 * result; undo and redo only move fpos and write that snapshot back. The shape is held by a plain
 * pointer, so forget() has to run before its layer goes away.
 */
#include "platform/mapcanvas/mapeditor.h"

#include "platform/mapcanvas/maplayer.h"

#include <stdexcept>

namespace vo::mapcanvas {

void tmapeditor::editshape(tmapshape* shape, int part)
{
    endedit();
    if (!shape)
        return;
    // A shape without parts accepts a part number from 0 up; editedparts() adds the missing parts
    // at the first change.
    if (part < 0 || (shape->partcount() > 0 && part >= shape->partcount()))
        throw std::out_of_range("No such part");
    fshape = shape;
    fpart = part;
    fhistory.assign(1, shape->parts());
    fpos = 0;
}

void tmapeditor::changed()
{
    if (onchange)
        onchange();
}

void tmapeditor::record()
{
    // Drops the undone states: with 4 states and fpos 1, two stay and the new one becomes number
    // 2.
    fhistory.resize(fpos + 1);
    fhistory.push_back(fshape->parts());
    fpos = fhistory.size() - 1;
    changed();
}

void tmapeditor::apply(const std::vector<mappart>& parts)
{
    fshape->setparts(parts);
    changed();
}

namespace {

std::vector<mappart> editedparts(const tmapshape& s, int part)
{
    std::vector<mappart> parts = s.parts();
    while (int(parts.size()) <= part)
        parts.emplace_back();
    return parts;
}

void checkindex(const mappart& p, int index, bool end)
{
    // With 3 points an insertion may use 0 to 3, while a move or deletion may use 0 to 2.
    if (index < 0 || index > int(p.size()) - (end ? 0 : 1))
        throw std::out_of_range("No such point");
}

} // namespace

void tmapeditor::movepoint(int index, const mappoint& p)
{
    if (!fshape)
        return;
    auto parts = editedparts(*fshape, fpart);
    checkindex(parts[std::size_t(fpart)], index, false);
    parts[std::size_t(fpart)][std::size_t(index)] = p;
    fshape->setparts(parts);
    record();
}

void tmapeditor::addpoint(const mappoint& p)
{
    if (!fshape)
        return;
    auto parts = editedparts(*fshape, fpart);
    parts[std::size_t(fpart)].push_back(p);
    fshape->setparts(parts);
    record();
}

void tmapeditor::insertpoint(int index, const mappoint& p)
{
    if (!fshape)
        return;
    auto parts = editedparts(*fshape, fpart);
    auto& part = parts[std::size_t(fpart)];
    checkindex(part, index, true);
    part.insert(part.begin() + index, p);
    fshape->setparts(parts);
    record();
}

void tmapeditor::deletepoint(int index)
{
    if (!fshape)
        return;
    auto parts = editedparts(*fshape, fpart);
    auto& part = parts[std::size_t(fpart)];
    checkindex(part, index, false);
    part.erase(part.begin() + index);
    fshape->setparts(parts);
    record();
}

void tmapeditor::undo()
{
    if (!fshape || !canundo())
        return;
    --fpos;
    apply(fhistory[fpos]);
}

void tmapeditor::redo()
{
    if (!fshape || !canredo())
        return;
    ++fpos;
    apply(fhistory[fpos]);
}

void tmapeditor::revert()
{
    if (!fshape || fhistory.empty())
        return;
    // A copy, because assign() below replaces the element a reference would point to.
    const auto first = fhistory.front();
    apply(first);
    fhistory.assign(1, first);
    fpos = 0;
}

void tmapeditor::endedit()
{
    fshape = nullptr;
    fpart = 0;
    fhistory.clear();
    fpos = 0;
}

void tmapeditor::revertall(tmaplayer* layer)
{
    if (!layer)
        return;
    // The edit ends first, because the layer's revert destroys shapes created since the last save.
    forget(layer);
    layer->revertall();
    changed();
}

void tmapeditor::forget(const tmaplayer* layer)
{
    if (fshape && fshape->layer() == layer)
        endedit();
}

} // namespace vo::mapcanvas
