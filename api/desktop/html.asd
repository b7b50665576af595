// sprax.html: HTML content in the display list. This platform has no HTML
// engine: HTMLLoader says it is unsupported, loads nothing and answers
// fixed values (its width and height read 0 whatever it holds), HTMLHost is
// an empty stub; the history item, the window options and the capability
// codes are complete. All compiled (html_compiled.cpp).

package sprax.html {

import sprax.display.NativeWindowInitOptions;
import sprax.display.Sprite;
import sprax.geom.Rectangle;
import sprax.net.URLRequest;
import sprax.system.ApplicationDomain;

public final class HTMLPDFCapability {
    public static const STATUS_OK:int = 0;
    public static const ERROR_INSTALLED_READER_NOT_FOUND:int = 3201;
    public static const ERROR_INSTALLED_READER_TOO_OLD:int = 3202;
    public static const ERROR_PREFERRED_READER_TOO_OLD:int = 3203;
    public static const ERROR_CANNOT_LOAD_READER:int = 3204;
    [recipe(ctor)] public function HTMLPDFCapability();
}

public final class HTMLSWFCapability {
    public static const STATUS_OK:int = 0;
    public static const ERROR_INSTALLED_PLAYER_NOT_FOUND:int = 3221;
    public static const ERROR_INSTALLED_PLAYER_TOO_OLD:int = 3222;
    [recipe(ctor)] public function HTMLSWFCapability();
}

public class HTMLHistoryItem {
    private var _url:String;
    private var _originalUrl:String;
    private var _isPost:Boolean;
    private var _title:String;

    [recipe(ctor_store)] public function HTMLHistoryItem(url:String, originalUrl:String, isPost:Boolean, title:String);
    [recipe(get=_url)] public function get url():String;
    [recipe(get=_originalUrl)] public function get originalUrl():String;
    [recipe(get=_isPost)] public function get isPost():Boolean;
    [recipe(get=_title)] public function get title():String;
}

public class HTMLWindowCreateOptions {
    public var x:Number;
    public var y:Number;
    public var width:Number;
    public var height:Number;
    public var menuBarVisible:Boolean;
    public var statusBarVisible:Boolean;
    public var toolBarVisible:Boolean;
    public var locationBarVisible:Boolean;
    public var scrollBarsVisible:Boolean = true;
    public var resizable:Boolean;
    public var fullscreen:Boolean;
    [recipe(ctor)] public function HTMLWindowCreateOptions();
}

public class HTMLHost {
    [recipe(ctor)] public function HTMLHost(defaultBehaviors:Boolean = true);
    public function get htmlLoader():HTMLLoader;
    public function get windowRect():Rectangle;
    [recipe(empty)] public function set windowRect(value:Rectangle):void;
    [recipe(empty)] public function windowFocus():void;
    [recipe(empty)] public function windowBlur():void;
    [recipe(empty)] public function windowClose():void;
    [recipe(empty)] public function updateLocation(locationURL:String):void;
    [recipe(empty)] public function updateStatus(status:String):void;
    [recipe(empty)] public function updateTitle(title:String):void;
    public function createWindow(windowCreateOptions:HTMLWindowCreateOptions):HTMLLoader;
}

public class HTMLLoader extends Sprite {
    [recipe(ctor)] public function HTMLLoader();

    public static function createRootWindow(visible:Boolean = true, windowInitOptions:NativeWindowInitOptions = null,
                                            scrollBarsVisible:Boolean = true, bounds:Rectangle = null):HTMLLoader;
    public static function get pdfCapability():int;
    [API(668)] public static function get swfCapability():int;
    [API(668)] public static function get isSupported():Boolean;

    [recipe(empty)] public function loadString(htmlText:String):void;
    [recipe(empty)] public function load(urlRequestToLoad:URLRequest):void;
    [recipe(empty)] public function reload():void;
    [recipe(empty)] public function cancelLoad():void;
    [recipe(empty)] public function historyBack():void;
    [recipe(empty)] public function historyForward():void;
    [recipe(empty)] public function historyGo(steps:int):void;
    public function getHistoryAt(position:uint):HTMLHistoryItem;

    public function get loaded():Boolean;
    public function get manageCookies():Boolean;
    [recipe(empty)] public function set manageCookies(value:Boolean):void;
    public function get useCache():Boolean;
    [recipe(empty)] public function set useCache(value:Boolean):void;
    public function get cacheResponse():Boolean;
    [recipe(empty)] public function set cacheResponse(value:Boolean):void;
    public function get authenticate():Boolean;
    [recipe(empty)] public function set authenticate(value:Boolean):void;
    public function get placeLoadStringContentInApplicationSandbox():Boolean;
    [recipe(empty)] public function set placeLoadStringContentInApplicationSandbox(value:Boolean):void;
    public function get paintsDefaultBackground():Boolean;
    [recipe(empty)] public function set paintsDefaultBackground(value:Boolean):void;
    public function get hasFocusableContent():Boolean;
    public function get navigateInSystemBrowser():Boolean;
    [recipe(empty)] public function set navigateInSystemBrowser(value:Boolean):void;

    public function get location():String;
    public function get userAgent():String;
    [recipe(empty)] public function set userAgent(value:String):void;
    public function get textEncodingOverride():String;
    [recipe(empty)] public function set textEncodingOverride(value:String):void;
    public function get textEncodingFallback():String;
    [recipe(empty)] public function set textEncodingFallback(value:String):void;

    public function get contentWidth():Number;
    public function get contentHeight():Number;
    public function get scrollH():Number;
    [recipe(empty)] public function set scrollH(value:Number):void;
    public function get scrollV():Number;
    [recipe(empty)] public function set scrollV(value:Number):void;
    public function get idleTimeout():Number;
    [recipe(empty)] public function set idleTimeout(value:Number):void;
    override public function get width():Number;
    [recipe(empty)] override public function set width(value:Number):void;
    override public function get height():Number;
    [recipe(empty)] override public function set height(value:Number):void;

    public function get historyLength():uint;
    public function get historyPosition():uint;
    [recipe(empty)] public function set historyPosition(value:uint):void;
    public function get window():Object;
    public function get runtimeApplicationDomain():ApplicationDomain;
    [recipe(empty)] public function set runtimeApplicationDomain(value:ApplicationDomain):void;
    public function get htmlHost():HTMLHost;
    [recipe(empty)] public function set htmlHost(value:HTMLHost):void;
}

}
