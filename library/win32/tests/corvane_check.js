// The library as the platform's other script language meets it: late bound, by its ProgID,
// through the registration that regsvr32 wrote, every table in both forms. One line per failed
// check, then "N passed, M failed". Arrays arrive as the platform's safe arrays, read through
// VBArray. This language cannot read a 64-bit integer (reading one raises an error), so on a
// 64-bit build the raw pointer-sized cells are checked to be exactly those, and every cell of
// every formatted table to be readable.
//   cscript //nologo corvane_check.js win64|win32

var passed = 0;
var failed = 0;
var current = "";

function fail(text) {
    failed++;
    WScript.Echo("FAIL " + current + ": " + text);
}

function expect(what, actual, wanted) {
    if (actual === wanted) {
        passed++;
    } else {
        fail(what + ": got [" + actual + "], wanted [" + wanted + "]");
    }
}

function expectTrue(what, condition) {
    if (condition) {
        passed++;
    } else {
        fail(what);
    }
}

function performance() {
    return new ActiveXObject("Corvane.OLEPerformance");
}

var wide = WScript.Arguments.length > 0 && WScript.Arguments(0).indexOf("64") >= 0;
var pointerDigits = wide ? 16 : 8;
// What a pointer-sized raw cell is to this language.
var pointer = wide ? "unreadable" : "number";

// What this language makes of a value that read() gives: its typeof, or "unreadable" when
// reading it fails or gives a value of no type the language knows.
function kind(read) {
    try {
        var type = typeof read();
        return type === "unknown" ? "unreadable" : type;
    } catch (e) {
        return "unreadable";
    }
}

// The kinds of the cells of a table, through DataArray: for each column the kinds of its rows
// (each kind once, in the order met, joined by "/"), the columns joined by "|". For a table
// of labelled items (byRow), the kind of each row's value instead.
function kinds(t, byRow) {
    var grid = new VBArray(t.DataArray);
    var parts = [];
    var outer = byRow ? t.DataRows : t.DataCols;
    var inner = byRow ? 1 : t.DataRows;
    for (var i = 1; i <= outer; i++) {
        var seen = [];
        for (var j = 1; j <= inner; j++) {
            var k = kind(function () {
                return byRow ? grid.getItem(i, 2) : grid.getItem(j, i);
            });
            var known = false;
            for (var s = 0; s < seen.length; s++) known = known || seen[s] === k;
            if (!known) seen.push(k);
        }
        parts.push(seen.join("/"));
    }
    return parts.join("|");
}

// Every cell of a formatted table can be read: the cells that cannot, as "(row,column)".
function unreadableCells(t) {
    var grid = new VBArray(t.DataArray);
    var bad = "";
    for (var r = 1; r <= t.DataRows; r++) {
        for (var c = 1; c <= t.DataCols; c++) {
            if (kind(function () { return grid.getItem(r, c); }) === "unreadable")
                bad += "(" + r + "," + c + ")";
        }
    }
    return bad;
}

function expectReadable(what, t) {
    expect(what + ": no unreadable cell", unreadableCells(t), "");
}

// "pointer" repeated n times, joined by "|".
function pointers(n) {
    var parts = [];
    for (var i = 0; i < n; i++) parts.push(pointer);
    return parts.join("|");
}

// Number and description of a failed call, as one text.
function errorText(e) {
    return e.number + " | " + e.description;
}

function ownProcessId() {
    var t = performance().Processes(0, 0, true);
    var id = 0;
    for (var r = 1; r <= t.DataRows; r++) {
        if (String(t.Item(r, 2)).toLowerCase() === "cscript.exe") id = t.Item(r, 1);
    }
    return id;
}

function isHex(text, digits) {
    return typeof text === "string" && new RegExp("^0x[0-9A-F]{" + digits + "}$").test(text);
}

function endsWith(text, tail) {
    text = String(text);
    return text.length >= tail.length && text.substr(text.length - tail.length) === tail;
}

// The value of a FormatHex text.
function hexValue(text) {
    return parseInt(text.substr(2), 16);
}

// The column captions of a table, joined by "|".
function captions(t) {
    var grid = new VBArray(t.ColumnArray);
    var parts = [];
    for (var c = 1; c <= t.DataCols; c++) parts.push(grid.getItem(c, 1));
    return parts.join("|");
}

// The labels of a two-column detail table, joined by "|".
function labels(t) {
    var parts = [];
    for (var r = 1; r <= t.DataRows; r++) parts.push(t.Item(r, 1));
    return parts.join("|");
}

function processList() {
    var t = performance().Processes(0, 0, true);
    expect("columns", t.DataCols, 2);
    expectTrue("at least the host's own processes", t.DataRows >= 3);
    expect("captions", captions(t), "Process ID|Process Name");
    var data = new VBArray(t.DataArray);
    expect("dimensions", data.dimensions(), 2);
    expect("lower bound of the rows", data.lbound(1), 1);
    expect("upper bound of the rows", data.ubound(1), t.DataRows);
    expect("lower bound of the columns", data.lbound(2), 1);
    expect("upper bound of the columns", data.ubound(2), 2);
    expect("every cell in the flat array", data.toArray().length, 2 * t.DataRows);
    var grid = new VBArray(t.ColumnArray);
    expect("column grid rows", grid.ubound(1), 2);
    expect("column grid fields", grid.ubound(2), 2);
    expect("width fraction", grid.getItem(2, 2), 0.8);
    var differing = 0;
    var hosts = 0;
    for (var r = 1; r <= t.DataRows; r++) {
        if (data.getItem(r, 1) !== t.Item(r, 1) || data.getItem(r, 2) !== t.Item(r, 2))
            differing++;
        if (String(data.getItem(r, 2)).toLowerCase() === "cscript.exe") hosts++;
    }
    expect("Item agrees with DataArray", differing, 0);
    expect("the script host is listed once", hosts, 1);
    expect("formatted kinds", kinds(t, false), "number|string");
    expectReadable("formatted", t);
    var raw = performance().Processes(0, 0, false);
    expect("raw kinds", kinds(raw, false), "number|string");
    expect("raw captions", captions(raw), "Process ID|Process Name");
}

function defaultsAndNames() {
    var o = performance();
    // Every parameter left out: the process list, raw.
    var t = o.Processes();
    expect("all defaults", captions(t), "Process ID|Process Name");
    t = o.Processes(0);
    expect("only an id", t.DataCols, 2);
    // Member names are matched without regard to case.
    t = o.PROCESSES(0, 0, false);
    expect("upper-case names", t.DATAROWS, t.datarows);
    expect("mixed-case Item", t.iTeM(1, 2), t.Item(1, 2));
    expect("mixed-case DataCols", t.dAtAcOlS, 2);
}

function processDetails() {
    var pid = ownProcessId();
    expectTrue("own process found", pid > 0);
    var t = performance().Processes(pid, 1, true);
    expect("columns", captions(t), "Item|Details");
    expect("labels", labels(t), "Process ID|Process Handle|Process Name|Process FileName|" +
        "UserTimes|KernelTimes|Base Load Address|Size Of Image|Entry Point");
    expect("id", t.Item(1, 2), pid);
    expectTrue("a handle", t.Item(2, 2) !== 0);
    expect("name", String(t.Item(3, 2)).toLowerCase(), "cscript.exe");
    expectTrue("file name is a full path", endsWith(String(t.Item(4, 2)).toLowerCase(),
        "\\cscript.exe") && String(t.Item(4, 2)).substr(1, 2) === ":\\");
    expectTrue("user time text", endsWith(t.Item(5, 2), "  ms"));
    expectTrue("kernel time text", endsWith(t.Item(6, 2), "  ms"));
    expectTrue("base address " + t.Item(7, 2), isHex(t.Item(7, 2), pointerDigits));
    expectTrue("image size " + t.Item(8, 2), isHex(t.Item(8, 2), 8));
    expectTrue("entry point " + t.Item(9, 2), isHex(t.Item(9, 2), pointerDigits));
    expect("formatted kinds", kinds(t, true),
        "number|number|string|string|string|string|string|string|string");
    expectReadable("formatted", t);
    var raw = performance().Processes(pid, 1, false);
    expect("raw labels", labels(raw), labels(t));
    expect("raw id", raw.Item(1, 2), pid);
    expect("raw kinds", kinds(raw, true),
        "number|number|string|string|number|number|" + pointer + "|number|" + pointer);
    expect("raw and formatted size agree", raw.Item(8, 2), hexValue(t.Item(8, 2)));
    if (!wide) {
        expect("raw and formatted base agree", raw.Item(7, 2), hexValue(t.Item(7, 2)));
    }
    // The idle process: nothing opened, zeros.
    t = performance().Processes(0, 1, true);
    expect("idle id", t.Item(1, 2), 0);
    expect("idle name", t.Item(3, 2), "Unknown");
    expect("idle base", t.Item(7, 2), "0x" + new Array(pointerDigits + 1).join("0"));
}

function memoryCounters() {
    var pid = ownProcessId();
    var t = performance().Processes(pid, 2, true);
    expect("columns", captions(t), "Memory Counter|Value");
    expect("labels", labels(t), "Page Fault Count|Working Set Size|Peak Working Set Size|" +
        "Quota Paged Pool Usage|Quota Peak Paged Pool Usage|Quota Non-Paged Pool Usage|" +
        "Quota Peak Non-Paged Pool Usage|Pagefile Usage|Peak Pagefile Usage");
    var texts = 0;
    for (var r = 2; r <= 9; r++) {
        if (endsWith(t.Item(r, 2), "  KB")) texts++;
    }
    expect("kilobyte texts", texts, 8);
    expectTrue("working set is grouped in thousands", String(t.Item(2, 2)).indexOf(",") > 0);
    expect("formatted kinds", kinds(t, true),
        "number|string|string|string|string|string|string|string|string");
    expectReadable("formatted", t);
    var raw = performance().Processes(pid, 2, false);
    expect("raw labels", labels(raw), labels(t));
    // (Some hosts count no page faults: only the cell's kind is checked.)
    expect("raw kinds", kinds(raw, true), "number|" + pointers(8));
    if (!wide) {
        expectTrue("raw working set is whole kilobytes", raw.Item(2, 2) > 0 &&
            raw.Item(2, 2) % 1024 === 0);
    }
}

function moduleList() {
    var pid = ownProcessId();
    var t = performance().Processes(pid, 4, true);
    expect("columns", captions(t),
        "Module ID|Module Name|Base Addr|Module Path|Size Of Image|Entry Point");
    expectTrue("several modules", t.DataRows >= 5);
    expect("first module is the program", String(t.Item(1, 2)).toLowerCase(), "cscript.exe");
    var engines = 0;
    var wrong = "";
    for (var r = 1; r <= t.DataRows; r++) {
        var name = String(t.Item(r, 2));
        if (name.toLowerCase() === "jscript.dll") engines++;
        // A module's handle is its load address.
        if (!isHex(t.Item(r, 3), pointerDigits) || t.Item(r, 1) !== hexValue(t.Item(r, 3)))
            wrong += " handle or base of " + name;
        if (!endsWith(String(t.Item(r, 4)).toLowerCase(), "\\" + name.toLowerCase()))
            wrong += " path of " + name;
        if (!isHex(t.Item(r, 5), 8) || t.Item(r, 5) === "0x00000000")
            wrong += " size of " + name;
        if (!isHex(t.Item(r, 6), pointerDigits))
            wrong += " entry point of " + name;
    }
    expect("every row", wrong, "");
    expect("the script engine is loaded once", engines, 1);
    expect("formatted kinds", kinds(t, false), "number|string|string|string|string|string");
    expectReadable("formatted", t);
    var raw = performance().Processes(pid, 4, false);
    expect("raw rows", raw.DataRows, t.DataRows);
    expect("raw kinds", kinds(raw, false),
        pointer + "|string|" + pointer + "|string|number|" + pointer);
    var differing = 0;
    for (r = 1; r <= raw.DataRows && r <= t.DataRows; r++) {
        if (raw.Item(r, 2) !== t.Item(r, 2) || raw.Item(r, 4) !== t.Item(r, 4) ||
            raw.Item(r, 5) !== hexValue(t.Item(r, 5)))
            differing++;
        if (!wide && (raw.Item(r, 1) !== t.Item(r, 1) || raw.Item(r, 3) !== hexValue(t.Item(r, 3))))
            differing++;
    }
    expect("raw and formatted rows agree", differing, 0);
}

function expectRefusal(what, pid, detail, formatted, number, description) {
    var got = "no error";
    try {
        performance().Processes(pid, detail, formatted);
    } catch (e) {
        got = errorText(e);
    }
    expect(what + (formatted ? ", formatted" : ", raw"), got, number + " | " + description);
}

function refusals() {
    var kDetail = "You must send one of the 5 enumerated DetailType: DetailsProcesses, " +
        "DetailsProcessEx, DetailMemory, DetailDriver, or DetailModules";
    var kZero = "You must send a valid (non-zero) ProcessID to this function.";
    var kOpen = "Could not get the Process handle via the OpenProcess API call.";
    var kNoRow = "You must pass at least 1 Row to the Initialize method of ObjectData";
    var forms = [false, true];
    for (var f = 0; f < forms.length; f++) {
        var form = forms[f];
        expectRefusal("detail type 5", 0, 5, form, -2147219504, kDetail);
        expectRefusal("detail type -1", 0, -1, form, -2147219504, kDetail);
        expectRefusal("memory of id 0", 0, 2, form, -2147219424, kZero);
        expectRefusal("modules of id 0", 0, 4, form, -2147219424, kZero);
        expectRefusal("memory of no process", 2147483644, 2, form, -2147219414, kOpen);
        expectRefusal("modules of no process", 2147483644, 4, form, -2147219414, kOpen);
        // The host lists no drivers: an empty enumeration is a table that cannot have 0 rows.
        expectRefusal("drivers", 0, 3, form, -2147219434, kNoRow);
    }
}

function tableRefusal(call) {
    try {
        call();
        return "no error";
    } catch (e) {
        return errorText(e);
    }
}

function tableRefusals() {
    var t = performance().Processes(0, 0, true);
    var kRange = "-2147220471 | Subscript out of range";
    expect("Item out of range", tableRefusal(function () { return t.Item(0, 1); }), kRange);
    expect("Item past the last column", tableRefusal(function () { return t.Item(1, 3); }),
        kRange);
    expect("Initialize with no column", tableRefusal(function () { t.Initialize(0, 1); }),
        "-2147219494 | You must pass at least 1 Column to the Initialize method of ObjectData");
    expect("Initialize with no row", tableRefusal(function () { t.Initialize(1, 0); }),
        "-2147219434 | You must pass at least 1 Row to the Initialize method of ObjectData");
    // A valid Initialize empties the table to the new size.
    t.Initialize(3, 2);
    expect("resized columns", t.DataCols, 3);
    expect("resized rows", t.DataRows, 2);
    expect("emptied cell", typeof t.Item(2, 3), "undefined");
}

function run(name, check) {
    current = name;
    try {
        check();
    } catch (e) {
        fail("stopped by error " + errorText(e));
    }
}

run("process list", processList);
run("defaults and names", defaultsAndNames);
run("process details", processDetails);
run("memory counters", memoryCounters);
run("module list", moduleList);
run("refusals", refusals);
run("table refusals", tableRefusals);
WScript.Echo(passed + " passed, " + failed + " failed");
WScript.Quit(failed > 0 ? 1 : 0);
