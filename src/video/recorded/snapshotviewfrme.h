#pragma once
// The snapshot scanner: asks a vehicle's recorder for still pictures across a
// time span or along a trip and shows them in a grid as they arrive. Each
// picture is a JPEG in the scanner's own folder whose EXIF comment carries its
// moment, camera and position; sets of pictures are saved and loaded as
// catalogues (ZIP archives ".vsc").

#include "shell/shellpanels.h"

#include "data/datafiles_assets.h"
#include "data/datafiles_positions.h"
#include "data/gen3func.h"
#include "data/systemnotify.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/universal.h"

#include <QAbstractListModel>
#include <QCache>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QLabel;
class TRunLabel;
class Tsmallspinner;
class QListView;
class QMenu;
class QAction;
class QToolButton;
class Tsnapshotparamframe;
class tflyingcontainer;
class zqsnapshotplayrequestobj;

// Registers the scanner as the shell's snapshot scan panel (the program calls
// it at start).
void registersnapshotscan();

// What the scanner draws on its scan map; every call is keyed by the layer id
// (the movement table prefix).
class asnapshotscanmap
{
public:
    virtual ~asnapshotscanmap() = default;
    virtual void removevisibletrips(const QString& layerid) = 0;
    virtual void resettripparkedrecord(const QString& layerid) = 0;
    virtual void addtripparkedrecord(const QString& layerid, std::uint32_t uid, const afloatpoint& location) = 0;
    virtual void zoomtotriplayerextents() = 0;
    virtual void addvisibletrip(const QString& layerid, std::int32_t uid, const QString& searchtxt,
                                const afloatpoint& startpos, const afloatpoint& endpos, std::uint32_t colour,
                                double opacity, std::int32_t width) = 0;
    virtual void setactivetripfile(const QString& layerid) = 0;
    virtual void setsingletrip(const QString& layerid, std::int32_t uid) = 0;
    virtual void zoomtotrip(std::int32_t uid) = 0;
    virtual void settrackposrecord(const auipositionrecord& record) = 0;
    virtual void movetripmarker(const QString& layerid, const afloatpoint& point, std::uint16_t heading,
                                std::uint32_t colour, aassetstatusclass symbol) = 0;
    virtual void cleartripmarker(const QString& layerid) = 0;
    virtual void zoomtolocation(const afloatpoint& point, double size) = 0;
    // Brings the map's dock page to the front.
    virtual void bringtofront() = 0;
    // What a map opened for the scan is set up with: no clustering, the
    // snapshot replay kind and the trips layer of the scan's positions.
    virtual void setclusterflag(bool value) = 0;
    virtual void setreplaykind(areplayassettype kind) = 0;
    virtual void addtripslayer(const QString& layerid, const QString& layerfile, std::uint32_t assetid) = 0;
};

// The grid's items: full file names; thumbnails are read when a cell is first
// drawn and kept in a small cache.
class tsnapshotimagemodel : public QAbstractListModel
{
public:
    explicit tsnapshotimagemodel(QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void setcellsize(const QSize& size);
    QSize cellsize() const { return fcell; }
    void add(const QString& file);
    void addlist(const QStringList& files);
    void clear();
    QString file(int row) const;
    const QStringList& files() const { return ffiles; }
    // Thumbnails read so far (tests check that loading a catalogue reads none).
    int thumbnailsread() const { return freads; }

private:
    QStringList ffiles;
    QSize fcell{88, 60};
    mutable QCache<QString, QImage> fthumbs{600};
    mutable int freads = 0;
};

// One received picture waiting for the grid.
struct zqimageaddobject
{
    QByteArray image; // the encoded picture
    QString info;     // its info text
};

class Tsnapshotviewframe : public QWidget, public asnapshotviewpanel
{
public:
    explicit Tsnapshotviewframe(QWidget* owner = nullptr);
    ~Tsnapshotviewframe() override;

    // ---- ashellpanel / asnapshotviewpanel
    QWidget* widget() override { return this; }
    void setassetid(std::uint32_t assetid) override;
    void setassetname(const QString& name) override;
    void clearassetdetails() override;
    void setassetdetails(const zqassetdetailsrecord& details) override;
    void setNonTripScan() override;
    void LoadSnapshotCatalog(const QString& catalogfile) override;
    void triggerfocusedmessage() override;
    void setscanpositions(const QString& positionprefix, const zqtripdetailsrecord& trip) override;
    void setlimitstarttime(std::uint32_t t) override;
    void setlimitendtime(std::uint32_t t) override;
    void clearlimittimes() override;
    void closescanner() override;
    void stopthescan() override;

    void setsnapshotrecordtype(amovementobjtypes type);
    void setscanstarttime(std::uint32_t t);
    void setscanendtime(std::uint32_t t);
    void focuseprocedure();
    void setasfocused();
    void systemmessages(asystemnotifymsgid msgid, const QString& data);

    // Handlers (public for the dock's buttons and for tests).
    void scanBtnClick();
    void parameterbtnClick();
    void popupcontainerClose();
    void scandetailspanelDblClick();
    void SaveImageCatalog1Click();
    void LoadImageCatalog1Click();
    void imagegridClickCell(int index);
    void imagegridDblClick(const QPoint& gridpos);
    void popupimageclick(int screenx);
    void imagespopupPopup(const QPoint& gridpos);
    void menubtnClick();
    void imagesizebtnClick();
    void SDcardreplaybtnClick();
    void onindexchange();
    void focustimerTimer();
    void showonmapbtnClick();
    void updatemapmarker();
    void ZoomtoonMapmenuClick();
    void VideoReplay1Click();
    void VideoDownload1Click();
    void SaveImagemenuClick();

    // State.
    std::uint32_t assetid() const { return fassetid; }
    QString assetname() const { return fassetname; }
    QString instancetag() const { return ftag; }
    QString savefolder() const { return fsavefolder; }
    QString positionstable() const { return dbtablename; }
    bool scanning() const;
    const asnapshotrequestrecord& requestinfo() const { return fsnapshotrequestinfo; }
    void setrequestinfo(const asnapshotrequestrecord& value) { fsnapshotrequestinfo = value; }
    bool paramschanged() const { return paramshavechanged; }
    const zqtripdetailsrecord& tripdetails() const { return ftripdetails; }
    const QList<asnapshotpositionrecord>& timeslist() const { return ftimeslist; }
    zqsnapshotplayrequestobj* requester() const { return snapshotrequestengine.get(); }
    tsnapshotimagemodel* images() const { return fimages; }
    int selectedindex() const;
    void selectindex(int index);
    int lastimageclick() const { return flastimageclick; }
    bool forcesd() const { return fforcesd; }
    // The record in a picture's comment; not valid when it has none.
    static asnapshotpositionrecord readimagerecord(const QString& file);
    static asnapshotpositionrecord readimagerecorddata(const QByteArray& picture);
    // Writes one picture (JPEG, author and comment) under name; false when it
    // cannot be written.
    static bool writesnapshotimage(const QImage& picture, const QString& info, const QString& name,
                                   QString* error = nullptr);
    // Extracts a catalogue into folder: the plain names written, in the
    // archive's order; entries that would leave the folder, or larger than
    // 16 MiB, are skipped; past totallimit bytes or countlimit entries the
    // rest is refused (logged). False (error set) when the archive cannot be read.
    static constexpr qint64 kcataloguetotallimit = qint64(512) * 1024 * 1024;
    static constexpr int kcataloguecountlimit = 10000;
    static bool extractcatalog(const QString& catalogfile, const QString& folder, QStringList& names,
                               QString* error = nullptr, qint64 totallimit = kcataloguetotallimit,
                               int countlimit = kcataloguecountlimit);

    zqassetdetailsrecord fassetdetails;

    // The controls.
    QWidget* topblock = nullptr;
    QToolButton* parameterbtn = nullptr;
    QLabel* tripcolorpanel = nullptr;
    QLabel* positiontypeicon = nullptr;
    QLabel* scandetailspanel = nullptr;
    QToolButton* closebtn = nullptr;
    QToolButton* menubtn = nullptr;
    QToolButton* scanBtn = nullptr;
    QToolButton* imagesizebtn = nullptr;
    QToolButton* showonmapbtn = nullptr;
    QToolButton* SDcardreplaybtn = nullptr;
    QListView* imagegrid = nullptr;
    QLabel* processpanel = nullptr;
    Tsmallspinner* mainspinner = nullptr;
    TRunLabel* infolabel = nullptr;
    QMenu* imagespopup = nullptr;
    QAction* VideoReplay1 = nullptr;
    QAction* VideoDownload1 = nullptr;
    QAction* SaveImagemenu = nullptr;
    QAction* ZoomtoonMapmenu = nullptr;
    QAction* SaveImageCatalog1 = nullptr;
    QAction* LoadImageCatalog1 = nullptr;
    tflyingcontainer* popupcontainer = nullptr;
    QTimer* focustimer = nullptr;
    // The enlarged picture while one shows.
    QPointer<QLabel> fpopupimage;

    // Seams for tests and for the parts the program wires at start. Each has
    // a working default.
    std::function<bool()> fctrlheld;
    std::function<void(anotifycontroltypes kind, const QString& text)> fpopupmessage;
    std::function<zqvideodetailsrecord(std::uint32_t assetid)> fgetvideodata;
    // Save and open dialogs: the chosen file, empty when cancelled.
    std::function<QString(const QString& folder, const QString& proposed)> fsavecatalogdialog;
    std::function<QString(const QString& folder)> fopencatalogdialog;
    std::function<QString(const QString& proposed)> fsaveimagedialog;
    // Replay (asset, packed GMT start and end, channel) and download (mask).
    std::function<void(std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t)> freplay;
    std::function<void(std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t)> fdownload;
    // The scan map; empty: the host dock's map.
    std::function<asnapshotscanmap*()> fscanmap;
    // Opens a new scan map ("Show on Map" without one); empty: a new docked
    // map of the main window, made the host dock's map.
    std::function<asnapshotscanmap*()> fnewscanmap;
    // Whether the menu would show (the last imagespopupPopup), for tests.
    bool fmenushown = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void report(const QString& method, const std::exception& e) const;
    void guarded(const char* method, const std::function<void()>& fn);
    asnapshotscanmap* scanmap();
    asnapshotscanmap* opennewscanmap();
    bool ctrlheld() const;
    void popup(anotifycontroltypes kind, const QString& text);
    void createpositionstable();
    void loadparameters();
    void applyimagesize(int width, int height, bool save);
    void checkparamchange(const asnapshotrequestrecord& before);
    void writescandetails();
    void clearPositions();
    void fillpositions();
    void drawtrip(asnapshotscanmap* map);
    void closedownscan(bool reset);
    void clearimages();
    void OnScanProgressDisplay();
    void AddNewImages();
    void displaystatusmessage(const QString& text);
    void clearinfolabel();
    void newimage(QObject* sender);
    void showstatuslater();
    void changeimage(int index);
    QString imagefile(int index) const;
    std::optional<asnapshotpositionrecord> selectedrecord();
    std::pair<std::uint32_t, std::uint32_t> minutearound(std::uint32_t dateid) const;
    QString safeassetname() const;

    bool fstopping = false;
    std::uint32_t fassetid = 0;
    QString fassetname;
    zqvideodetailsrecord fvideodetails;
    zqtripdetailsrecord ftripdetails;
    QList<asnapshotpositionrecord> ftimeslist;
    QString fsavefolder;
    asnapshotrequestrecord fsnapshotrequestinfo;
    QString fpositiontablename;
    TDateTime focustime = 0;
    bool paramshavechanged = false;
    QString dbtablename;
    std::uint32_t frequested = 0, fcompleted = 0;
    TDateTime skipclick = 0;
    int flastimageclick = -1;
    bool forcedzoom = false;
    bool fforcesd = false;
    int fmenutag = 0;
    QString ftag;
    std::unique_ptr<zqsnapshotplayrequestobj> snapshotrequestengine;
    std::unique_ptr<asnapshotscanmap> fmapadapter;
    ashellpanel* fmapadapterfor = nullptr;
    tsnapshotimagemodel* fimages = nullptr;
    QPointer<Tsnapshotparamframe> fparamframe;
    QTimer* fdisplaytimer = nullptr;
    QTimer* fimagestimer = nullptr;

    std::mutex fdisplayimageslock; // fdisplayimages, fstatustext
    std::deque<zqimageaddobject> fdisplayimages;
    QString fstatustext;
};
