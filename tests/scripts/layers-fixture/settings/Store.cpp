#include "settings/Store.h"

#include <QFile>
#include <QDialog>
