#include <QDialog>
#include <QtWidgets/QLabel>

#include "catalogue/Rules.h"
#include "jobs/Driver.h"
