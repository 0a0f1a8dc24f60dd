#pragma once

// The model pictures as the Qt window loads them (the table itself: assets/model_table.h).

#include <QString>

#include "assets/model_table.h"

// Resource path of a model's picture, ready for QPixmap or QImage; empty for a model without
// pictures, whose caller keeps the pictures it shows.
inline QString ModelImagePath(int Model, ModelPicture Picture) {
    const TModelImage* image = FindModelImage(Model, Picture);
    if (image == nullptr)
        return QString();
    return QStringLiteral(":/artwork/") + QLatin1String(image->FileName);
}
