<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Demo</name>
    <message>
        <source>Hello</source>
        <translation>Hallo (bin)</translation>
    </message>
    <message numerus="yes">
        <source>%n file(s)</source>
        <translation>
            <numerusform>%n Datei</numerusform>
            <numerusform>%n Dateien</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>QPlatformTheme</name>
    <message>
        <source>Save</source>
        <translation>Speichern (app)</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen (app)</translation>
    </message>
</context>
</TS>
