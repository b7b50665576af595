// sprax.printing: print jobs, their page options, the dialog options and the
// paper, method and orientation names. This platform has no printing: a
// PrintJob says it is unsupported, answers fixed defaults, ignores what is
// set and throws from the operations that would start, feed or send a job.
// The option and name classes behave as anywhere. All compiled
// (printing_compiled.cpp).

package sprax.printing {

import sprax.display.Sprite;
import sprax.events.EventDispatcher;
import sprax.geom.Rectangle;

public final class PaperSize {
    public static const LETTER:String = "letter";
    public static const LEGAL:String = "legal";
    public static const EXECUTIVE:String = "executive";
    public static const STATEMENT:String = "statement";
    public static const FOLIO:String = "folio";
    public static const ENV_10:String = "env_10";
    public static const ENV_MONARCH:String = "env_monarch";
    public static const A4:String = "a4";
    public static const A5:String = "a5";
    public static const A6:String = "a6";
    public static const ENV_B5:String = "env_b5";
    public static const JIS_B5:String = "jis_b5";
    public static const ENV_DL:String = "env_dl";
    public static const ENV_C5:String = "env_c5";
    public static const CHOUKEI3GOU:String = "choukei3gou";
    public static const CHOUKEI4GOU:String = "choukei4gou";
    public static const ENV_PERSONAL:String = "env_personal";
    [recipe(ctor)] public function PaperSize();
}

public final class PrintMethod {
    public static const AUTO:String = "auto";
    public static const VECTOR:String = "vector";
    public static const BITMAP:String = "bitmap";
    [recipe(ctor)] public function PrintMethod();
}

public final class PrintJobOrientation {
    public static const LANDSCAPE:String = "landscape";
    public static const PORTRAIT:String = "portrait";
    [recipe(ctor)] public function PrintJobOrientation();
}

public final class PrintUIOptions {
    public var minPage:uint;
    public var maxPage:uint;
    public var disablePageRange:Boolean;
    [recipe(ctor)] public function PrintUIOptions();
}

public class PrintJobOptions {
    public var printAsBitmap:Boolean;
    private var _printMethod:String;
    [API(668)] public var pixelsPerInch:Number;

    [recipe(ctor_pass=0)] public function PrintJobOptions(printAsBitmap:Boolean = false);
    [API(668), recipe(get=_printMethod)] public function get printMethod():String;
    // Stores the value, then refuses anything but "auto", "bitmap" and
    // "vector" (ArgumentError 2008) without restoring the old value.
    [API(668)] public function set printMethod(value:String):void;
}

public class PrintJob extends EventDispatcher {
    [recipe(ctor)] public function PrintJob();

    [API(667)] public static function get isSupported():Boolean;
    [API(668)] public static function get supportsPageSetupDialog():Boolean;
    [API(668)] public static function get active():Boolean;
    [API(668)] public static function get printers():Vector.<String>;

    public function get paperHeight():int;
    public function get paperWidth():int;
    public function get pageHeight():int;
    public function get pageWidth():int;
    public function get orientation():String;
    [API(668), recipe(empty)] public function set orientation(value:String):void;
    [API(668)] public function get printer():String;
    [API(668), recipe(empty)] public function set printer(value:String):void;
    [API(668)] public function get jobName():String;
    [API(668), recipe(empty)] public function set jobName(value:String):void;
    [API(668)] public function get paperArea():Rectangle;
    [API(668)] public function get printableArea():Rectangle;
    [API(668)] public function get maxPixelsPerInch():Number;
    [API(668)] public function get isColor():Boolean;
    [API(668)] public function get firstPage():int;
    [API(668)] public function get lastPage():int;
    [API(668)] public function get copies():int;
    [API(668), recipe(empty)] public function set copies(value:int):void;

    [API(668)] public function showPageSetupDialog():Boolean;
    [API(668), recipe(empty)] public function selectPaperSize(paperSize:String):void;
    public function start():Boolean;
    [API(668)] public function start2(uiOptions:PrintUIOptions = null, showPrintDialog:Boolean = true):Boolean;
    public function send():void;
    [API(668), recipe(empty)] public function terminate():void;
    public function addPage(sprite:Sprite, printArea:Rectangle = null, options:PrintJobOptions = null,
                            frameNum:int = 0):void;
}

}
