// Compares the native catalogue with the page's command map: the same command
// names, and for each command the same argument keys, each one optional on
// both sides or on neither. A key renamed on one side only fails here rather
// than at run time. It also checks that the page's command tables
// (ui/src/native/commands/<feature>.ts) group the commands as the native
// tables (src/<feature>/commands.cpp) do: each command in the page table
// named after its native folder.
//   node command_map.mjs RUNNER UI_DIR SRC_DIR
// RUNNER is varnoke-invoke (its --catalogue lines); UI_DIR holds
// src/native/commandMap.ts and the TypeScript compiler in node_modules;
// SRC_DIR is the native source tree.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const [runner, uiDir, srcDir] = process.argv.slice(2);
if (!runner || !uiDir || !srcDir) {
  console.error('usage: node command_map.mjs RUNNER UI_DIR SRC_DIR');
  process.exit(2);
}

// name -> Map(key -> optional)
function nativeCommands() {
  const out = execFileSync(runner, ['--catalogue'], { encoding: 'utf8' });
  const commands = new Map();
  for (const line of out.split('\n').filter(Boolean)) {
    const { name, args } = JSON.parse(line);
    commands.set(name, new Map(args.map((a) => [a.key, a.optional])));
  }
  return commands;
}

// name -> native folder of the table that registers it (src/<folder>/commands.cpp).
function nativeTables() {
  const tables = new Map();
  for (const entry of readdirSync(srcDir, { withFileTypes: true })) {
    const file = path.join(srcDir, entry.name, 'commands.cpp');
    if (!entry.isDirectory() || !existsSync(file)) continue;
    for (const [, name] of readFileSync(file, 'utf8').matchAll(/\bcommand\(\s*"([^"]+)"/g)) {
      tables.set(name, entry.name);
    }
  }
  return tables;
}

// The rows of `interface CommandMap`, read through the type checker so that
// the joined feature tables, aliases, intersections and Omit<…> resolve as
// the compiler sees them. name -> { keys: Map(key -> optional), files: [file
// name without .ts of each table that declares the row] }
function pageCommands() {
  const ts = createRequire(path.join(path.resolve(uiDir), 'package.json'))('typescript');
  const file = path.resolve(uiDir, 'src/native/commandMap.ts');
  const config = ts.readConfigFile(path.resolve(uiDir, 'tsconfig.json'), ts.sys.readFile);
  const { options } = ts.parseJsonConfigFileContent(config.config ?? {}, ts.sys, path.resolve(uiDir));
  const program = ts.createProgram([file], { ...options, noEmit: true });
  const checker = program.getTypeChecker();
  const source = program.getSourceFile(file);
  const map = source.statements.find((s) => ts.isInterfaceDeclaration(s) && s.name.text === 'CommandMap');
  if (!map) throw new Error(`no interface CommandMap in ${file}`);
  // Each table joined into the map (its bases) and the map's own rows, with
  // the file that declares them: a row written in two tables shows as two.
  const declared = checker.getTypeAtLocation(map.name);
  const tables = [...checker.getBaseTypes(declared), declared];
  const commands = new Map();
  for (const table of tables) {
    const members = table === declared ? map.members.map((m) => checker.getSymbolAtLocation(m.name)) :
      checker.getPropertiesOfType(table);
    for (const member of members) {
      const [declaration] = member.declarations;
      const row = checker.getTypeOfSymbolAtLocation(member, declaration);
      const [argsType] = checker.getTypeArguments(row);
      const keys = new Map();
      for (const prop of checker.getPropertiesOfType(argsType)) {
        keys.set(prop.name, (prop.flags & ts.SymbolFlags.Optional) !== 0);
      }
      const file = path.basename(declaration.getSourceFile().fileName, '.ts');
      const seen = commands.get(member.name);
      if (seen) seen.files.push(file);
      else commands.set(member.name, { keys, files: [file] });
    }
  }
  return commands;
}

const native = nativeCommands();
const page = pageCommands();
const faults = [];
for (const name of native.keys()) {
  if (!page.has(name)) faults.push(`${name}: in the native catalogue, not in commandMap.ts`);
}
for (const [name, { keys }] of page) {
  const nativeKeys = native.get(name);
  if (!nativeKeys) {
    faults.push(`${name}: in commandMap.ts, not in the native catalogue`);
    continue;
  }
  for (const [key, optional] of nativeKeys) {
    if (!keys.has(key)) faults.push(`${name}: native key ${key} is missing from commandMap.ts`);
    else if (keys.get(key) !== optional) {
      faults.push(`${name}: key ${key} is ${optional ? 'optional' : 'required'} natively, ` +
        `${keys.get(key) ? 'optional' : 'required'} in commandMap.ts`);
    }
  }
  for (const key of keys.keys()) {
    if (!nativeKeys.has(key)) faults.push(`${name}: key ${key} of commandMap.ts is not read natively`);
  }
}
if (native.size === 0) faults.push('the native catalogue is empty');

// The grouping: each command sits in the page table named after the native
// folder whose table registers it (src/<feature>/commands.cpp ->
// ui/src/native/commands/<feature>.ts).
const tables = nativeTables();
for (const name of native.keys()) {
  if (!tables.has(name)) faults.push(`${name}: registered in no src/*/commands.cpp`);
}
for (const [name, { files }] of page) {
  const folder = tables.get(name);
  if (!folder) continue;
  for (const file of files) {
    if (file !== folder) {
      faults.push(`${name}: in commands/${file}.ts, but registered in src/${folder}/commands.cpp`);
    }
  }
  if (files.length > 1) faults.push(`${name}: a row of several page tables (${files.join(', ')})`);
}
if (faults.length) {
  console.error(`The command map and the native catalogue differ:\n  ${faults.join('\n  ')}`);
  process.exit(1);
}
console.log(`${native.size} commands agree on their names, argument keys and tables`);
