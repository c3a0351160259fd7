#include "platform/linux/dbus/DBusInterface.h"

namespace lumapad {

namespace {

struct Argument {
    QString name;
    QString type;
};

std::vector<Argument> argumentsOf(const QString& args) {
    std::vector<Argument> arguments;
    for (const QString& word : args.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qsizetype colon = word.indexOf(QLatin1Char(':'));
        arguments.push_back({word.left(colon), word.mid(colon + 1)});
    }
    return arguments;
}

QString argumentXml(const QString& args, const char* direction) {
    QString xml;
    for (const Argument& argument : argumentsOf(args)) {
        xml +=
            QStringLiteral("      <arg name=\"%1\" type=\"%2\"%3/>\n")
                .arg(argument.name, argument.type.toHtmlEscaped(),
                     direction ? QStringLiteral(" direction=\"%1\"").arg(QLatin1String(direction))
                               : QString());
    }
    return xml;
}

}  // namespace

QString dbusSignatureOf(const QString& args) {
    QString signature;
    for (const Argument& argument : argumentsOf(args)) {
        signature += argument.type;
    }
    return signature;
}

const DBusMethod* DBusInterface::method(const QString& member) const {
    for (const DBusMethod& candidate : methods) {
        if (candidate.name == member) {
            return &candidate;
        }
    }
    return nullptr;
}

const DBusProperty* DBusInterface::property(const QString& propertyName) const {
    for (const DBusProperty& candidate : properties) {
        if (candidate.name == propertyName) {
            return &candidate;
        }
    }
    return nullptr;
}

QString DBusInterface::introspection() const {
    QString xml = QStringLiteral("  <interface name=\"%1\">\n").arg(name);
    for (const DBusProperty& p : properties) {
        xml += QStringLiteral("    <property name=\"%1\" type=\"%2\" access=\"read\"/>\n")
                   .arg(p.name, p.type.toHtmlEscaped());
    }
    for (const DBusMethod& m : methods) {
        xml += QStringLiteral("    <method name=\"%1\">\n").arg(m.name) + argumentXml(m.in, "in") +
               argumentXml(m.out, "out") + QStringLiteral("    </method>\n");
    }
    for (const DBusSignal& s : signalList) {
        xml += QStringLiteral("    <signal name=\"%1\">\n").arg(s.name) +
               argumentXml(s.args, nullptr) + QStringLiteral("    </signal>\n");
    }
    return xml + QStringLiteral("  </interface>\n");
}

}  // namespace lumapad
