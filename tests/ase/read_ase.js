// Prints the groups and colors of an Adobe Swatch Exchange file as JSON,
// as an independent reader sees them: read_ase.js FILE
"use strict";
const fs = require("fs");
const ase = require("ase-util");

process.stdout.write(JSON.stringify(ase.read(fs.readFileSync(process.argv[2]))) + "\n");
