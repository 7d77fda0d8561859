// SPDX-License-Identifier: GPL-3.0-or-later
// Runs many commands of the Java Monkey's Audio tool (libjmac-java) in one
// JVM, so that tests pay its start-up once. Reads a file of commands, one per
// line with tab-separated arguments as the tool takes them ("c2000 in.wav
// out.ape", "d in.ape out.wav", "v in.ape"), and prints one line per command:
// "ok", or "error " and the first line of what the tool reported. The tool
// itself catches its failures and prints them, so anything it prints that
// names an exception counts as failure.
// Run: java -cp /usr/share/java/jmac.jar JmacBatch.java COMMANDS
import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;

public class JmacBatch {
    public static void main(String[] args) throws Exception {
        PrintStream out = System.out;
        PrintStream err = System.err;
        for (String line : Files.readAllLines(Path.of(args[0]), StandardCharsets.UTF_8)) {
            if (line.isEmpty())
                continue;
            ByteArrayOutputStream said = new ByteArrayOutputStream();
            PrintStream capture = new PrintStream(said, true, StandardCharsets.UTF_8);
            System.setOut(capture);
            System.setErr(capture);
            try {
                davaguine.jmac.core.jmacu.main(line.split("\t"));
            } catch (Throwable t) {
                t.printStackTrace(capture);
            } finally {
                System.setOut(out);
                System.setErr(err);
            }
            String problem = null;
            for (String reported : said.toString(StandardCharsets.UTF_8).split("\n")) {
                if (reported.contains("Exception") || reported.contains("Error")) {
                    problem = reported.trim();
                    break;
                }
            }
            out.println(problem == null ? "ok" : "error " + problem);
        }
    }
}
