// Browsing the scanner's pictures: selection and the map mark that follows it,
// the enlarged picture with its paging edges, the menu, and the commands on
// one picture (replay, download, save).

#include "video/recorded/snapshotviewfrme.h"

#include "data/faultlog.h"
#include "data/globals.h"
#include "data/options.h"
#include "foundation/flyingcontainer.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_text.h"
#include "shell/mainformlaunchers.h"
#include "shell/mainformservices.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPixmap>
#include <QTimer>
#include <QToolButton>

namespace {

// Everything here hangs on a row number: the grid's current index is the one selection, and the
// enlarged picture keeps the row it shows in its "Tag" property. A selection change reported to
// onindexchange runs through focustimer to updatemapmarker, while a Ctrl click, a Ctrl double
// click or the menu's zoom command calls updatemapmarker directly. The commands on a picture keep
// no copy of its data; they read the record from the file again through selectedrecord.
// imagespopupPopup only decides which entries show, and its callers read fmenushown afterwards to
// open the menu or not.
constexpr int kSnapPopupWidth = 352;
constexpr int kSnapPopupHeight = 240;
constexpr int kSnapPagingEdge = 100;

} // namespace

// Gives -1 when no cell is current, so callers test for a negative value before using the row.
int Tsnapshotviewframe::selectedindex() const
{
    const QModelIndex i = imagegrid->currentIndex();
    return i.isValid() ? i.row() : -1;
}

// A negative index clears the selection, since an invalid QModelIndex leaves the view without a
// current cell.
void Tsnapshotviewframe::selectindex(int index)
{
    imagegrid->setCurrentIndex(index >= 0 ? fimages->index(index, 0) : QModelIndex());
}

QString Tsnapshotviewframe::imagefile(int index) const
{
    return fimages->file(index);
}

// Reads the file on each call, so a picture deleted since it was listed gives nullopt instead of
// stale data.
std::optional<asnapshotpositionrecord> Tsnapshotviewframe::selectedrecord()
{
    const QString file = imagefile(selectedindex());
    if (file.isEmpty() || !QFileInfo::exists(file))
        return std::nullopt;
    const asnapshotpositionrecord r = readimagerecord(file);
    // Both tests must fail before the record is dropped: one that is not valid but has a moment is
    // still returned, so callers cannot assume that valid is set.
    if (!r.valid && r.dateid == 0) {
        logfaults(QStringLiteral("Tsnapshotviewframe.readimagerecord : No record in ") + QFileInfo(file).fileName());
        return std::nullopt;
    }
    return r;
}

// Starting a running QTimer restarts it, so quick steps through the grid end in one marker update
// after the last step instead of a file read for each picture passed.
void Tsnapshotviewframe::onindexchange()
{
    if (!fstopping)
        focustimer->start();
}

void Tsnapshotviewframe::focustimerTimer()
{
    focustimer->stop();
    updatemapmarker();
}

void Tsnapshotviewframe::imagegridClickCell(int index)
{
    guarded("imagegridClickCell", [&] {
        // A click within half a second of a double click is taken as part of it and dropped. Other
        // clicks act only with Ctrl held, which lets the user zoom again to a picture that is
        // already selected.
        if (zqmillisecondsbetween(Now(), skipclick) < 500 || index < 0 || !ctrlheld())
            return;
        updatemapmarker();
    });
}

void Tsnapshotviewframe::imagegridDblClick(const QPoint& gridpos)
{
    guarded("imagegridDblClick", [&] {
        // Set before the cell is looked up, so a double click on empty grid space also holds back
        // the clicks that follow it.
        skipclick = Now();
        const QModelIndex cell = imagegrid->indexAt(gridpos);
        if (!cell.isValid())
            return;
        selectindex(cell.row());
        const QString file = imagefile(cell.row());
        if (!QFileInfo::exists(file))
            return;
        if (fpopupimage)
            popupcontainer->closecontainer();
        auto* picture = new QLabel;
        picture->setFixedSize(kSnapPopupWidth, kSnapPopupHeight);
        picture->setScaledContents(true);
        picture->setPixmap(QPixmap(file));
        // popupimageclick pages from this row and not from the grid's selection, so it has to
        // follow the picture shown.
        picture->setProperty("Tag", cell.row());
        picture->setContextMenuPolicy(Qt::CustomContextMenu);
        picture->installEventFilter(this);
        connect(picture, &QLabel::customContextMenuRequested, this, [this, picture](const QPoint& p) {
            // The property is true only while imagespopupPopup runs; it makes the picture entries
            // show whatever the point passed, and a later right click on the grid is judged by its
            // own position.
            imagespopup->setProperty("forpopupimage", true);
            imagespopupPopup(QPoint());
            imagespopup->setProperty("forpopupimage", false);
            if (fmenushown)
                imagespopup->popup(picture->mapToGlobal(p));
        });
        fpopupimage = picture;
        popupcontainer->setcontrol(picture);
        // Half the popup's size is taken off the click point, which centres the picture on the
        // cursor: a click at (300, 200) puts its corner at (124, 80).
        popupcontainer->showfrom(imagegrid->viewport(),
                                 gridpos - QPoint(kSnapPopupWidth / 2, kSnapPopupHeight / 2));
        if (ctrlheld())
            updatemapmarker();
    });
}

// Splits the picture into three zones by screen x. With its left side at 400 and a width of 352,
// clicks from 400 to 499 go back, 653 to 752 go forward, and those between close it. On the first
// or last picture the outer edge does nothing and the popup stays open.
void Tsnapshotviewframe::popupimageclick(int screenx)
{
    guarded("popupimageclick", [&] {
        if (!fpopupimage)
            return;
        const int shown = fpopupimage->property("Tag").toInt();
        const int left = fpopupimage->mapToGlobal(QPoint(0, 0)).x();
        const int right = left + fpopupimage->width();
        if (screenx >= left && screenx < left + kSnapPagingEdge) {
            if (shown > 0)
                changeimage(shown - 1);
        } else if (screenx <= right && screenx > right - kSnapPagingEdge) {
            if (shown < fimages->rowCount() - 1)
                changeimage(shown + 1);
        } else {
            popupcontainer->closecontainer();
        }
    });
}

// Swaps the pixmap inside the same label, so the popup stays where it is. "Tag" and the grid
// selection move together, which keeps the menu commands on the picture being shown. If the file
// is gone nothing changes and the old picture stays.
void Tsnapshotviewframe::changeimage(int index)
{
    try {
        const QString file = imagefile(index);
        if (!QFileInfo::exists(file) || !fpopupimage)
            return;
        fpopupimage->setPixmap(QPixmap(file));
        fpopupimage->setProperty("Tag", index);
        selectindex(index);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tsnapshotviewframe.popupimageclick.changeimage : ") + QString::fromUtf8(e.what()), &e);
    }
}

void Tsnapshotviewframe::imagespopupPopup(const QPoint& gridpos)
{
    // Cleared first, so an exception further down leaves the menu closed.
    fmenushown = false;
    guarded("imagespopupPopup", [&] {
        const bool idle = !scanning();
        SaveImageCatalog1->setVisible(idle && fimages->rowCount() > 0);
        LoadImageCatalog1->setVisible(idle);
        const bool hasmap = scanmap() != nullptr;
        bool images = false;
        if (imagespopup->property("forpopupimage").toBool()) {
            images = true;
        } else if (fmenutag == 101) {
            // The mark from menubtnClick serves one call; left set, the next right click would use
            // the selection instead of the cell under the cursor.
            fmenutag = 0;
            images = selectedindex() >= 0;
        } else {
            const QModelIndex cell = imagegrid->indexAt(gridpos);
            images = cell.isValid();
            if (images)
                selectindex(cell.row());
        }
        VideoReplay1->setVisible(images);
        VideoDownload1->setVisible(images);
        SaveImagemenu->setVisible(images);
        ZoomtoonMapmenu->setVisible(images && hasmap);
        // While a scan runs both catalogue entries are hidden, so a right click on empty grid
        // space opens no menu at all.
        fmenushown = images || SaveImageCatalog1->isVisible() || LoadImageCatalog1->isVisible();
    });
}

void Tsnapshotviewframe::menubtnClick()
{
    guarded("menubtnClick", [&] {
        setFocus();
        // Tells imagespopupPopup to go by the selection, so the point passed below is not looked
        // at.
        fmenutag = 101;
        imagespopupPopup(QPoint(-1, -1));
        if (fmenushown)
            imagespopup->popup(menubtn->mapToGlobal(menubtn->rect().bottomLeft() + QPoint(2, 2)));
    });
}

void Tsnapshotviewframe::imagesizebtnClick()
{
    guarded("imagesizebtnClick", [&] {
        setFocus();
        // The cell height is the switch: 60 goes to 176 by 120, and any other height goes back to
        // 88 by 60.
        if (fimages->cellsize().height() == 60)
            applyimagesize(176, 120, true);
        else
            applyimagesize(88, 60, true);
    });
}

// Flips only the flag and the button's look; a scan already running is not touched here.
void Tsnapshotviewframe::SDcardreplaybtnClick()
{
    guarded("SDcardreplaybtnClick", [&] {
        setFocus();
        fforcesd = !fforcesd;
        SDcardreplaybtn->setProperty("imageindex", fforcesd ? 12 : 11);
        SDcardreplaybtn->setDown(fforcesd);
        SDcardreplaybtn->setStyleSheet(fforcesd ? QStringLiteral("QToolButton { background: rgb(0,122,204); color: white; }")
                                                : QString());
    });
}

void Tsnapshotviewframe::showonmapbtnClick()
{
    guarded("showonmapbtnClick", [&] {
        setFocus();
        if (fsnapshotrequestinfo.posrecordtype == prtunknown) {
            popup(nctinfo, QStringLiteral("Cannot Open Map if not a Route Scan"));
            return;
        }
        // A map that is already open is just raised; the layer and trip are set up only on a newly
        // opened one.
        if (asnapshotscanmap* map = scanmap()) {
            map->bringtofront();
            return;
        }
        asnapshotscanmap* map = opennewscanmap();
        if (!map)
            return;
        map->setclusterflag(false);
        map->setreplaykind(ratsnapshot);
        const QString tmp = optionsifcreated() ? options().tmpfilesfolder : QString();
        // The layer goes in under fpositiontablename, the same id updatemapmarker passes to
        // movetripmarker, so the two must stay equal.
        map->addtripslayer(fpositiontablename,
                           tmp + QLatin1Char('/') +
                               tokenadd(fpositiontablename, QStringLiteral("TripRoute"), QStringLiteral("_")) +
                               QStringLiteral(".shp"),
                           fassetid);
        map->setactivetripfile(fpositiontablename);
        drawtrip(map);
        if (selectedindex() >= 0)
            updatemapmarker();
    });
}

void Tsnapshotviewframe::updatemapmarker()
{
    asnapshotscanmap* map = fstopping ? nullptr : scanmap();
    const int index = selectedindex();
    if (!map || index < 0) {
        forcedzoom = false;
        return;
    }
    guarded("updatemapmarker", [&] {
        const bool ctrl = ctrlheld();
        // The same picture is not read and marked twice unless a zoom is asked for. The row is
        // remembered before its record is read, so a picture without a record is not retried on
        // each call either.
        if (index == flastimageclick && !ctrl && !forcedzoom)
            return;
        flastimageclick = index;
        const std::optional<asnapshotpositionrecord> rec = selectedrecord();
        if (!rec) {
            forcedzoom = false;
            return;
        }
        const astatusresultrecord status = extractstatusvalues(rec->status, false, false);
        auipositionrecord p;
        p.assetid = fassetid;
        p.posvalid = true;
        p.posrecordvalid = true;
        p.pospopulated = true;
        p.posdate = rec->dateid;
        p.validodo = true;
        p.odo = rec->odo;
        p.hourmeter = rec->hourmeter;
        p.speed = rec->speed;
        p.heading = rec->heading;
        p.longitude = rec->longitude;
        p.latitude = rec->latitude;
        p.gleftright = rec->gleftright;
        p.gfrontback = rec->gfrontback;
        p.gtopbottom = rec->gtopbottom;
        p.status = rec->status;
        map->settrackposrecord(p);
        const afloatpoint at{rec->longitude, rec->latitude};
        if (!fpositiontablename.isEmpty())
            map->movetripmarker(fpositiontablename, at, rec->heading, std::uint32_t(status.activecolour),
                                getmapstatussymbol(rec->status, 0));
        // Without Ctrl or the menu command only the marker is moved, and no zoom is asked for
        // here.
        if (ctrl || forcedzoom)
            map->zoomtolocation(at, 2000);
    });
    // The early returns above leave only the lambda and arrive here, so a forced zoom lasts for
    // one call and cannot leak into the next selection change.
    forcedzoom = false;
}

void Tsnapshotviewframe::ZoomtoonMapmenuClick()
{
    guarded("ZoomtoonMapmenuClick", [&] {
        if (scanmap() && selectedindex() >= 0) {
            // Gets past the same-picture check in updatemapmarker and asks for the zoom without
            // Ctrl being held.
            forcedzoom = true;
            updatemapmarker();
        }
    });
}

std::pair<std::uint32_t, std::uint32_t> Tsnapshotviewframe::minutearound(std::uint32_t dateid) const
{
    // The launchers take packed GMT periods.
    const TDateTime moment = int2date(dateid);
    // TDateTime counts in days, so 30.0 / 86400.0 is 30 seconds: a picture taken at 12:00:00 gives
    // 11:59:30 to 12:00:30.
    return {date2int(moment - 30.0 / 86400.0), date2int(moment + 30.0 / 86400.0)};
}

void Tsnapshotviewframe::VideoReplay1Click()
{
    guarded("VideoReplay1Click", [&] {
        const std::optional<asnapshotpositionrecord> rec = selectedrecord();
        if (!rec)
            return;
        const auto [start, end] = minutearound(rec->dateid);
        if (freplay) {
            freplay(fassetid, start, end, rec->avchannel);
            return;
        }
        amainformlaunchers* l = mainformlaunchers();
        if (!l)
            return;
        avideopanel* panel = l->videoreplayplay(fassetid, start, end, rec->avchannel, false, fassetdetails.videodevtype);
        if (!panel)
            return;
        // Done only once a replay panel exists, so a replay that cannot open leaves the scan as it
        // was.
        if (scanning())
            scanBtnClick();
        panel->setassetcaption(fassetname);
        panel->setrequesttype(vcrvelmorareplay);
        panel->start();
    });
}

void Tsnapshotviewframe::VideoDownload1Click()
{
    guarded("VideoDownload1Click", [&] {
        const std::optional<asnapshotpositionrecord> rec = selectedrecord();
        // The mask has one bit for each of eight channels: channel 1 gives 1, channel 3 gives 4
        // and channel 8 gives 128. A channel outside 1 to 8 has no bit, so it is refused before
        // the shift.
        if (!rec || rec->avchannel < 1 || rec->avchannel > 8)
            return;
        const auto [start, end] = minutearound(rec->dateid);
        const std::uint8_t mask = std::uint8_t(1u << (rec->avchannel - 1));
        if (fdownload) {
            fdownload(fassetid, start, end, mask);
            return;
        }
        if (amainformservices* m = mainformservices())
            m->executevideodownload(fassetid, fassetdetails.videodevtype, start, end, mask);
    });
}

void Tsnapshotviewframe::SaveImagemenuClick()
{
    guarded("SaveImagemenuClick", [&] {
        const std::optional<asnapshotpositionrecord> rec = selectedrecord();
        if (!rec)
            return;
        const QString source = imagefile(selectedindex());
        const QString folder = optionsifcreated() ? options().videosavefolder : QDir::homePath();
        QDir().mkpath(folder);
        // The stored moment is GMT and the proposed name uses local time; channel 2 at 14:05:09
        // local time ends in "14-05-09_[2].jpg".
        const QString proposed =
            folder + QLatin1Char('/') + safeassetname() + QLatin1Char('_') +
            TDateTimeToDateTime(GetLocalTime(int2date(rec->dateid))).toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss")) +
            QStringLiteral("_[") + QString::number(rec->avchannel) + QStringLiteral("].jpg");
        const QString chosen = fsaveimagedialog ? fsaveimagedialog(proposed)
                                                : QFileDialog::getSaveFileName(this, QString(), proposed,
                                                                               QStringLiteral("Jpg (*.jpg)"));
        if (chosen.isEmpty())
            return;
        // Choosing the scanner's own file must stop here, because the remove below would delete
        // the only copy before it is read.
        if (QFileInfo(chosen).absoluteFilePath() == QFileInfo(source).absoluteFilePath())
            return;
        // QFile::copy does not overwrite, so an existing target has to go first. Copying the file,
        // not the pixmap, keeps the EXIF comment with its record.
        QFile::remove(chosen);
        if (!QFile::copy(source, chosen))
            popup(ncterror, QStringLiteral("Unable to save image"));
    });
}
