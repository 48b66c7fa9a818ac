#include "video/viewing/imagesdisplayfrme.h"

#include <QImage>

Timagesdisplayframe::Timagesdisplayframe(QWidget* owner) : QWidget(owner) {}
Timagesdisplayframe::~Timagesdisplayframe() { fstopping = true; }
void Timagesdisplayframe::setvideoparent(QWidget* panel) { fvideoparent = panel; }
QWidget* Timagesdisplayframe::VideoParent() const { return fvideoparent; }
void Timagesdisplayframe::imageClick(int) {}
void Timagesdisplayframe::imageobjDblClick(int, int) {}
void Timagesdisplayframe::objectMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {}
void Timagesdisplayframe::clicktimerTimer() {}
void Timagesdisplayframe::pagselectbtnClick() {}
void Timagesdisplayframe::imagepagesChange() {}
void Timagesdisplayframe::replay30secbtnClick() {}
void Timagesdisplayframe::playlivebtnClick() {}
void Timagesdisplayframe::closebtnClick() {}
bool Timagesdisplayframe::singleview() const { return true; }
QImage Timagesdisplayframe::cellimage(int) const { return {}; }
QImage Timagesdisplayframe::fullimagepicture() const { return {}; }
bool Timagesdisplayframe::eventFilter(QObject* w, QEvent* e) { return QWidget::eventFilter(w, e); }
void Timagesdisplayframe::fault(const char*, const std::exception&) const {}
void Timagesdisplayframe::clearbitmaps() {}
void Timagesdisplayframe::showfull(int) {}
void Timagesdisplayframe::closeowner() {}
