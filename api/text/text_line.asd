// sprax.text.engine.TextLine: one composed line of a text block on the
// display list, with its atom (cluster) geometry, baselines and validity;
// and TextLineMirrorRegion, a rectangle of a line over the text of an
// element with an event mirror. Neither is made by script: the text block
// makes lines (zemplar::TextLineClass::allocateLine) and lines make their
// regions. Natives on zemplar::TextLineObject and
// zemplar::TextLineMirrorRegionObject (text_line_object.cpp, compiled
// members in text_block_compiled.cpp).

package sprax.text.engine {

import sprax.display.DisplayObject;
import sprax.display.DisplayObjectContainer;
import sprax.display.NativeMenu;
import sprax.events.EventDispatcher;
import sprax.geom.Rectangle;

[native(cls="TextLineClass", instance="TextLineObject")]
public final class TextLine extends DisplayObjectContainer {
    public static const MAX_LINE_WIDTH:int = 1000000;

    public var userData:*;

    public function TextLine();

    [native] public function get textBlock():TextBlock;
    [native] public function get nextLine():TextLine;
    [native] public function get previousLine():TextLine;
    [native] public function get hasTabs():Boolean;
    [native] public function get textWidth():Number;
    [native] public function get textBlockBeginIndex():int;
    [native] public function get rawTextLength():int;
    [native] public function get specifiedWidth():Number;
    [native] public function get unjustifiedTextWidth():Number;
    [native] public function get validity():String;
    [native] public function set validity(value:String):void;
    [native] public function get mirrorRegions():Vector.<TextLineMirrorRegion>;
    [native] public function get ascent():Number;
    [native] public function get descent():Number;
    [native] public function get textHeight():Number;
    [native] public function get atomCount():int;
    [native] public function get hasGraphicElement():Boolean;
    [native] public function getAtomIndexAtCharIndex(charIndex:int):int;
    [native] private function doGetAtomIndexAtPoint(x:Number, y:Number):int;
    public function getAtomIndexAtPoint(stageX:Number, stageY:Number):int;
    [native] public function getAtomBounds(atomIndex:int):Rectangle;
    [native] public function getAtomCenter(atomIndex:int):Number;
    [native] public function getAtomBidiLevel(atomIndex:int):int;
    [native] public function getAtomTextRotation(atomIndex:int):String;
    [native] public function getAtomTextBlockBeginIndex(atomIndex:int):int;
    [native] public function getAtomTextBlockEndIndex(atomIndex:int):int;
    [native] public function getAtomWordBoundaryOnLeft(atomIndex:int):Boolean;
    [native] public function getAtomGraphic(atomIndex:int):DisplayObject;
    [native] public function getBaselinePosition(baseline:String):Number;
    public function getMirrorRegion(mirror:EventDispatcher):TextLineMirrorRegion;
    public function flushAtomData():void;
    [native] public function dump():String;

    override public function set focusRect(focusRect:Object):void;
    public function set tabChildren(enable:Boolean):void;
    override public function set tabEnabled(enabled:Boolean):void;
    override public function set tabIndex(index:int):void;
    override public function set contextMenu(cm:NativeMenu):void;
}

[native(cls="TextLineMirrorRegionClass", instance="TextLineMirrorRegionObject")]
public final class TextLineMirrorRegion {
    public function TextLineMirrorRegion();

    [native] public function get textLine():TextLine;
    [native] public function get nextRegion():TextLineMirrorRegion;
    [native] public function get previousRegion():TextLineMirrorRegion;
    [native] public function get mirror():EventDispatcher;
    [native] public function get element():ContentElement;
    [native] public function get bounds():Rectangle;
}

}
