<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>JobBar</name>
    <message numerus="yes">
        <source>%1 of %n copies</source>
        <translation>
            <numerusform>%1 of %n copy</numerusform>
            <numerusform>%1 of %n copies</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>PanelWindow</name>
    <message numerus="yes">
        <source>Finished %1: %2 of %n copies</source>
        <translation>
            <numerusform>Finished %1: %2 of %n copy</numerusform>
            <numerusform>Finished %1: %2 of %n copies</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The machine ended %1 after %2 of %n copies</source>
        <translation>
            <numerusform>The machine ended %1 after %2 of %n copy</numerusform>
            <numerusform>The machine ended %1 after %2 of %n copies</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Cutting %1: %2 of %n copies, %3 %</source>
        <translation>
            <numerusform>Cutting %1: %2 of %n copy, %3 %</numerusform>
            <numerusform>Cutting %1: %2 of %n copies, %3 %</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The machine is cutting %1: %2 of %n copies, %3 %</source>
        <translation>
            <numerusform>The machine is cutting %1: %2 of %n copy, %3 %</numerusform>
            <numerusform>The machine is cutting %1: %2 of %n copies, %3 %</numerusform>
        </translation>
    </message>
</context>
</TS>
