#pragma once
// The shape editor of a viewer: edits one part of one shape at a time with
// undo and redo, revert to the shape as it was when the edit started, end,
// and revert of every unsaved change of a layer. Main thread (the viewer's).

#include "platform/mapcanvas/mapgeometry.h"

#include <functional>
#include <vector>

namespace vo::mapcanvas {

class tmaplayer;
class tmapshape;

class tmapeditor
{
public:
    // Starts editing the part of the shape (an edit in progress ends first).
    void editshape(tmapshape* shape, int part = 0);
    bool inedit() const { return fshape != nullptr; }
    tmapshape* shape() const { return fshape; }
    int part() const { return fpart; }

    // Changes of the edited part; each one can be undone. Out-of-range
    // indexes throw std::out_of_range.
    void movepoint(int index, const mappoint& p);
    void addpoint(const mappoint& p);
    void insertpoint(int index, const mappoint& p);
    void deletepoint(int index);

    bool canundo() const { return fpos > 0; }
    bool canredo() const { return fpos + 1 < fhistory.size(); }
    void undo();
    void redo();
    // Puts the shape back as it was when the edit started; the edit goes on.
    void revert();
    // Keeps the changes and stops editing.
    void endedit();
    // Puts back every unsaved change of the layer (stopping an edit of it).
    void revertall(tmaplayer* layer);
    // The viewer drops a layer: an edit of its shapes stops at once.
    void forget(const tmaplayer* layer);

    // Called after every change the editor makes.
    std::function<void()> onchange;

private:
    void apply(const std::vector<mappart>& parts);
    void record();
    void changed();

    tmapshape* fshape = nullptr;
    int fpart = 0;
    std::vector<std::vector<mappart>> fhistory; // states of the shape's parts
    std::size_t fpos = 0;
};

} // namespace vo::mapcanvas
