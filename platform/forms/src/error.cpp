/*
 * Turns error numbers into texts and throws them as RuntimeError. Raise with a number alone takes
 * its description from ErrorText, while the other form takes the caller's; both name the program
 * as the source.
 */
#include "forms/error.h"

#include "forms/app.h"

namespace forms {

// Answers a text for every number: one without a case of its own, such as 1000, gets the general
// text of the default branch, so the result is not empty.
QString ErrorText(std::int32_t number) {
    switch (number) {
        case 5:
            return QStringLiteral("Invalid procedure call or argument");
        case 6:
            return QStringLiteral("Overflow");
        case 7:
            return QStringLiteral("Out of memory");
        case 9:
            return QStringLiteral("Subscript out of range");
        case 11:
            return QStringLiteral("Division by zero");
        case 13:
            return QStringLiteral("Type mismatch");
        case 51:
            return QStringLiteral("Internal error");
        case 91:
            return QStringLiteral("Object variable or With block variable not set");
        case 94:
            return QStringLiteral("Invalid use of Null");
        case 340:
            return QStringLiteral("Control array element doesn't exist");
        case 380:
            return QStringLiteral("Invalid property value");
        case 384:
            return QStringLiteral("A form can't be moved or sized while minimized or maximized");
        case 424:
            return QStringLiteral("Object required");
        case 35600:
            return QStringLiteral("Index out of bounds");
        case 35601:
            return QStringLiteral("Element not found");
        case 35602:
            return QStringLiteral("Key is not unique in collection");
        default:
            return QStringLiteral("Application-defined or object-defined error");
    }
}

// what_ is built from the member description_, because the parameter has been moved from by then.
// Members are initialised in the order the class declares them, so description_ has to stay
// declared ahead of what_.
RuntimeError::RuntimeError(std::int32_t number, QString source, QString description)
    : number_(number),
      source_(std::move(source)),
      description_(std::move(description)),
      what_(description_.toStdString()) {}

// Does not return, so callers can use it as a guard and rely on the lines after it being skipped.
void Raise(std::int32_t number) {
    throw RuntimeError(number, App::EXEName(), ErrorText(number));
}

void Raise(std::int32_t number, const QString& description) {
    throw RuntimeError(number, App::EXEName(), description);
}

}  // namespace forms
