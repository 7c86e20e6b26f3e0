// Compares the native catalogue with the page's command map: the same command
// names, and for each command the same argument keys, each one optional on
// both sides or on neither. A key renamed on one side only fails here rather
// than at run time.
//   node command_map.mjs RUNNER UI_DIR
// RUNNER is varnoke-invoke (its --catalogue lines); UI_DIR holds
// src/native/commandMap.ts and the TypeScript compiler in node_modules.
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import path from 'node:path';

const [runner, uiDir] = process.argv.slice(2);
if (!runner || !uiDir) {
  console.error('usage: node command_map.mjs RUNNER UI_DIR');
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

// The rows of `interface CommandMap`, read through the type checker so that
// aliases, intersections and Omit<…> resolve as the compiler sees them.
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
  const commands = new Map();
  for (const member of map.members) {
    const name = member.name.text;
    const row = checker.getTypeAtLocation(member);
    const [argsType] = checker.getTypeArguments(row);
    const keys = new Map();
    for (const prop of checker.getPropertiesOfType(argsType)) {
      keys.set(prop.name, (prop.flags & ts.SymbolFlags.Optional) !== 0);
    }
    commands.set(name, keys);
  }
  return commands;
}

const native = nativeCommands();
const page = pageCommands();
const faults = [];
for (const name of native.keys()) {
  if (!page.has(name)) faults.push(`${name}: in the native catalogue, not in commandMap.ts`);
}
for (const [name, keys] of page) {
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
if (faults.length) {
  console.error(`The command map and the native catalogue differ:\n  ${faults.join('\n  ')}`);
  process.exit(1);
}
console.log(`${native.size} commands agree on their names and argument keys`);
