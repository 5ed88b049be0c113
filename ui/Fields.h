#pragma once

#include "Field.h"

#include <QString>

// The editor's label of each field ("标题:"), the one table of their words: the editor shows
// them, and the batch edit's preview and the reasons name a field by them.
QString FieldLabel(songtidy::tags::Field field);
// The label without its colon: "标题".
QString FieldName(songtidy::tags::Field field);
